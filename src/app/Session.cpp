/*
 * Owns the clock and controller library and wires them into the document, log and panel, using
 * NoController when no library is given.
 */
#include "app/Session.h"

#include <cstring>

#include "core/Format.h"

namespace vorn {

int32_t NoController::command(DmcHandle, const char*, char* response, uint32_t size) {
  if (response && size) response[0] = '\0';
  return dmc::kNotConnected;
}

int32_t NoController::errorText(DmcHandle, int32_t code, char* buffer, uint32_t size) {
  if (!buffer || !size) return dmc::kError;
  std::string text = formatCut(size, "No controller is configured (status %d).", code);
  // The copy includes the terminator, so the formatted text must be shorter than size.
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return 0;
}

// Members are built in declaration order, so clock_ and library_ exist before doc, log and panel
// take them.
Session::Session(std::unique_ptr<Clock> clock, std::unique_ptr<DmcLibrary> library,
                 Notifier& notifier, const Paths& paths)
    : clock_(std::move(clock)),
      library_(library ? std::move(library) : std::make_unique<NoController>()),
      doc(*library_, *clock_, notifier, paths),
      log(*clock_, notifier, paths.logDir),
      panel(doc, log, notifier, *clock_) {}

Session::~Session() { close(); }

bool Session::startUp(const SerialWorkerFactory& makeWorker) {
  doc.startUp(panel, makeWorker);
  return panel.startUp();
}

void Session::close() {
  if (closed_) return;
  closed_ = true;
  // close() raises the shutdown flag that finish() then waits to see cleared.
  doc.close();
  doc.finish();
}

}  // namespace vorn
