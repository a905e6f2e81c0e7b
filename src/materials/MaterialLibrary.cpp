#include "materials/MaterialLibrary.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/OutputFile.h"

namespace vorn {

namespace {

constexpr const char* kFormat = "vorn materials";
constexpr int kVersion = 1;

QString q(const std::string& text) { return QString::fromStdString(text); }

QJsonObject toJson(const MaterialRecipe& r) {
  QJsonObject o;
  o["name"] = q(r.name);
  o["material"] = q(r.material);
  o["thickness"] = r.thickness;
  o["units"] = q(r.units);
  o["speed"] = r.speed;
  o["watts"] = r.watts;
  o["loops"] = r.loops;
  o["frequency"] = r.frequency;
  o["pulseWidth"] = r.pulseWidth;
  o["nozzleDiameter"] = r.nozzleDiameter;
  o["nozzleDistance"] = r.nozzleDistance;
  o["focalLength"] = r.focalLength;
  o["gas"] = q(r.gas);
  o["pressure"] = r.pressure;
  o["gcodeFile"] = q(r.gcodeFile);
  o["comments"] = q(r.comments);
  return o;
}

// Reads the fields of one recipe; a field of the wrong type makes the whole file damaged,
// a missing one keeps its default (files of later versions may leave some out).
class RecipeReader {
 public:
  explicit RecipeReader(const QJsonObject& o) : o_(o) {}
  void text(const char* key, std::string& out) {
    const QJsonValue v = o_.value(key);
    if (v.isUndefined()) return;
    if (!v.isString()) return wrong(key);
    out = v.toString().toStdString();
  }
  void number(const char* key, double& out) {
    const QJsonValue v = o_.value(key);
    if (v.isUndefined()) return;
    if (!v.isDouble()) return wrong(key);
    out = v.toDouble();
  }
  void count(const char* key, int& out) {
    double value = out;
    number(key, value);
    if (!(value >= 0 && value <= 1e6) || value != std::floor(value)) return wrong(key);
    out = static_cast<int>(value);
  }
  const std::string& error() const { return error_; }

 private:
  void wrong(const char* key) {
    if (error_.empty()) error_ = std::string("the field \"") + key + "\" has the wrong type";
  }
  const QJsonObject& o_;
  std::string error_;
};

std::string fromJson(const QJsonObject& o, MaterialRecipe& r) {
  RecipeReader read(o);
  read.text("name", r.name);
  read.text("material", r.material);
  read.number("thickness", r.thickness);
  read.text("units", r.units);
  read.number("speed", r.speed);
  read.number("watts", r.watts);
  read.count("loops", r.loops);
  read.number("frequency", r.frequency);
  read.number("pulseWidth", r.pulseWidth);
  read.number("nozzleDiameter", r.nozzleDiameter);
  read.number("nozzleDistance", r.nozzleDistance);
  read.number("focalLength", r.focalLength);
  read.text("gas", r.gas);
  read.number("pressure", r.pressure);
  read.text("gcodeFile", r.gcodeFile);
  read.text("comments", r.comments);
  if (!read.error().empty()) return read.error();
  if (r.name.empty()) return "a recipe has no name";
  return {};
}

// A free name beside `path` for a damaged file: "NAME.damaged", then "NAME.damaged-2", ...
QString asideName(const QString& path) {
  QString candidate = path + ".damaged";
  for (int n = 2; QFileInfo::exists(candidate); ++n) {
    candidate = path + ".damaged-" + QString::number(n);
  }
  return candidate;
}

}  // namespace

const MaterialRecipe* MaterialLibrary::find(const std::string& name) const {
  for (const MaterialRecipe& r : recipes_) {
    if (r.name == name) return &r;
  }
  return nullptr;
}

bool MaterialLibrary::add(const MaterialRecipe& recipe) {
  if (recipe.name.empty() || find(recipe.name)) return false;
  recipes_.push_back(recipe);
  return true;
}

bool MaterialLibrary::update(const std::string& name, const MaterialRecipe& recipe) {
  auto it = std::find_if(recipes_.begin(), recipes_.end(),
                         [&](const MaterialRecipe& r) { return r.name == name; });
  if (it == recipes_.end() || recipe.name.empty()) return false;
  if (recipe.name != name && find(recipe.name)) return false;
  *it = recipe;
  return true;
}

bool MaterialLibrary::remove(const std::string& name) {
  auto it = std::find_if(recipes_.begin(), recipes_.end(),
                         [&](const MaterialRecipe& r) { return r.name == name; });
  if (it == recipes_.end()) return false;
  recipes_.erase(it);
  return true;
}

std::string MaterialLibrary::namesText() const {
  if (recipes_.empty()) return "(none)";
  std::string text;
  for (const MaterialRecipe& r : recipes_) {
    if (!text.empty()) text += ", ";
    text += r.name;
  }
  return text;
}

std::string MaterialLibraryPath(const std::string& dataDir) { return dataDir + "/materials.json"; }

LibraryLoadResult ParseMaterialLibrary(const std::string& text, MaterialLibrary& library) {
  library = MaterialLibrary();
  LibraryLoadResult result;
  const auto damaged = [&result](const std::string& why) {
    result.status = LibraryLoad::Damaged;
    result.message = why;
    return result;
  };
  QJsonParseError parseError;
  const QJsonDocument doc =
      QJsonDocument::fromJson(QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                              &parseError);
  if (doc.isNull()) return damaged("not JSON: " + parseError.errorString().toStdString());
  if (!doc.isObject()) return damaged("not a materials library");
  const QJsonObject root = doc.object();
  if (root.value("format").toString() != kFormat) return damaged("not a materials library");
  if (!root.value("recipes").isArray()) return damaged("it has no list of recipes");
  MaterialLibrary read;
  for (const QJsonValue& value : root.value("recipes").toArray()) {
    if (!value.isObject()) return damaged("a recipe is not an object");
    MaterialRecipe recipe;
    const std::string error = fromJson(value.toObject(), recipe);
    if (!error.empty()) return damaged(error);
    if (!read.add(recipe)) return damaged("the name \"" + recipe.name + "\" is there twice");
  }
  library = std::move(read);
  return result;
}

LibraryLoadResult LoadMaterialLibrary(const std::string& path, MaterialLibrary& library) {
  library = MaterialLibrary();
  LibraryLoadResult result;
  QFile file(q(path));
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    result.status = LibraryLoad::Missing;
    return result;
  }
  // Never read through a link, nor wait on a FIFO: the library is a file of this program's own.
  if (!S_ISREG(st.st_mode)) {
    result.status = LibraryLoad::Failed;
    result.message = "the materials library cannot be read: " + checkRegularFile(path).reason();
    return result;
  }
  if (!file.open(QIODevice::ReadOnly)) {
    result.status = LibraryLoad::Failed;
    result.message = "the materials library '" + path + "' cannot be read: " +
                     file.errorString().toStdString();
    return result;
  }
  const QByteArray bytes = file.readAll();
  file.close();
  result = ParseMaterialLibrary(bytes.toStdString(), library);
  if (result.status != LibraryLoad::Damaged) return result;
  // Kept for the operator to look at or mend; the next save starts a fresh file.
  const QString aside = asideName(q(path));
  const std::string why = result.message;
  if (!QFile::rename(q(path), aside)) {
    result.status = LibraryLoad::Failed;
    result.message = "the materials library '" + path + "' is damaged (" + why +
                     ") and could not be renamed aside; it is left as it is";
    return result;
  }
  result.keptAside = aside.toStdString();
  result.message = "the materials library '" + path + "' is damaged (" + why +
                   "); it was kept as '" + result.keptAside + "' and an empty library started";
  return result;
}

Outcome SaveMaterialLibrary(const std::string& path, const MaterialLibrary& library) {
  QJsonArray recipes;
  for (const MaterialRecipe& r : library.recipes()) recipes.append(toJson(r));
  QJsonObject root;
  root["format"] = kFormat;
  root["version"] = kVersion;
  root["recipes"] = recipes;
  const QFileInfo info(q(path));
  QDir().mkpath(info.absolutePath());
  const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
  std::string why;
  if (!writeFileWhole(path, bytes.toStdString(), &why)) {
    return Outcome::failed("cannot save the materials library: " + why);
  }
  return Outcome::done();
}

std::string recipeRangeProblem(const MaterialRecipe& r) {
  char text[256];
  if (!(r.speed >= kRecipeMinSpeed && r.speed <= kRecipeMaxSpeed)) {
    std::snprintf(text, sizeof text, "the speed %g in/s of '%s' is outside %g to %g in/s", r.speed,
                  r.name.c_str(), kRecipeMinSpeed, kRecipeMaxSpeed);
    return text;
  }
  if (!(r.watts >= 0 && r.watts <= kRecipeMaxWatts)) {
    std::snprintf(text, sizeof text, "the power %g W of '%s' is outside 0 to %g W", r.watts,
                  r.name.c_str(), kRecipeMaxWatts);
    return text;
  }
  return {};
}

MaterialLibraryLock::MaterialLibraryLock(const std::string& libraryPath, int waitMs) {
  const std::string path = libraryPath + ".lock";
  QDir().mkpath(QFileInfo(q(libraryPath)).absolutePath());
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd_ < 0) {
    error_ = "cannot lock the materials library: '" + path + "': " + std::strerror(errno);
    return;
  }
  for (int waited = 0;; waited += 20) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    if (waited >= waitMs) {
      errno = EWOULDBLOCK;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  error_ = "cannot lock the materials library: '" + path + "': " +
           (errno == EWOULDBLOCK ? std::string("another vorn holds it") : std::strerror(errno));
  ::close(fd_);
  fd_ = -1;
}

MaterialLibraryLock::~MaterialLibraryLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

}  // namespace vorn
