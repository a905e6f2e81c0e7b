// Checks the pictures that `vorn --screenshots` writes: the expected number of main-window and
// dialog pictures, each loadable, of a sensible size and not blank (a real drawing has many
// colours and no single colour covering nearly all of it).
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace {
bool checkPicture(const QString& path) {
  QImage image(path);
  if (image.isNull()) {
    std::fprintf(stderr, "%s: cannot be read\n", qPrintable(path));
    return false;
  }
  if (image.width() < 150 || image.height() < 40) {
    std::fprintf(stderr, "%s: too small (%dx%d)\n", qPrintable(path), image.width(),
                 image.height());
    return false;
  }
  std::map<QRgb, long> counts;
  long total = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      ++counts[image.pixel(x, y)];
      ++total;
    }
  }
  long most = 0;
  for (const auto& [color, n] : counts) most = std::max(most, n);
  if (counts.size() < 16 || most > total * 97 / 100) {
    std::fprintf(stderr, "%s: blank (%zu colours, top colour %ld of %ld pixels)\n",
                 qPrintable(path), counts.size(), most, total);
    return false;
  }
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: ui_check_pictures DIR MAIN_COUNT DIALOG_COUNT\n");
    return 2;
  }
  QDir dir(argv[1]);
  const QStringList mains = dir.entryList({"main-*.png"}, QDir::Files, QDir::Name);
  const QStringList dialogs = dir.entryList({"dialog-*.png"}, QDir::Files, QDir::Name);
  bool ok = true;
  if (mains.size() != std::atoi(argv[2]) || dialogs.size() != std::atoi(argv[3])) {
    std::fprintf(stderr, "expected %s main and %s dialog pictures, found %lld and %lld\n", argv[2],
                 argv[3], static_cast<long long>(mains.size()),
                 static_cast<long long>(dialogs.size()));
    ok = false;
  }
  for (const QString& name : mains + dialogs) ok = checkPicture(dir.filePath(name)) && ok;
  if (ok) std::printf("%lld pictures checked\n", static_cast<long long>(mains.size() + dialogs.size()));
  return ok ? 0 : 1;
}
