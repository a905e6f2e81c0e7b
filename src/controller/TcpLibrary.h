// TcpLibrary - the controller communication library over TCP, for a controller of the family on
// Ethernet ("tcp://HOST[:PORT]", port 23 by default) or `vorn sim --listen`. Commands go as text
// ended by carriage return; downloads use the family's "DL" and "QD" forms; the data record is
// read with text queries every controller of the family answers ("TB;TP;TV;TS"). The response
// time-out is real (2 s until the program sets its own): no answer within it gives dmc::kTimeout, a dropped connection
// dmc::kNotConnected.
//
// Every answer is tied to its command. After a time-out the next exchange first sends a marker
// query and reads up to its answer: anything before it is a late answer, and from then on the
// link is out of step (dmc::kOutOfStep on every call, errorText says why). So is a reply with
// more answers than commands, a query answered without data or a command answered with data
// it does not give, an answer longer than any the controller sends, an unreadable data record.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "controller/DmcLibrary.h"

namespace vorn {

class TcpLibrary final : public DmcLibrary {
 public:
  TcpLibrary(std::string host, uint16_t port);
  ~TcpLibrary() override;

  // Parses "tcp://HOST[:PORT]"; false when the text is not such an address.
  static bool parseAddress(const std::string& address, std::string* host, uint16_t* port);

  int32_t open(uint16_t number, WindowHandle window, DmcHandle* handle) override;
  int32_t lookupHandle(uint16_t number, DmcHandle* handle) override;
  int32_t close(DmcHandle handle) override;
  int32_t command(DmcHandle handle, const char* command, char* response, uint32_t size) override;
  int32_t errorText(DmcHandle handle, int32_t code, char* buffer, uint32_t size) override;
  int32_t postConnect(DmcHandle handle) override;
  int32_t versionText(DmcHandle handle, char* buffer, uint32_t size) override;
  int32_t downloadFile(DmcHandle handle, const char* path, const char* label) override;
  int32_t getTimeout(DmcHandle handle, int32_t* milliseconds) override;
  int32_t setTimeout(DmcHandle handle, int32_t milliseconds) override;
  int32_t refreshDataRecord(DmcHandle handle, uint32_t flag) override;
  int32_t changeNotifyWindow(DmcHandle handle, WindowHandle window) override;
  int32_t arrayDownload(DmcHandle handle, const char* name, uint16_t first, uint16_t last,
                        const char* data, uint32_t bytes, uint32_t* written) override;
  int32_t readDataRecordItem(DmcHandle handle, uint16_t item, uint16_t axis, uint16_t* type,
                             int32_t* value) override;
  int32_t stopAndClose(DmcHandle handle, int waitMs) override;

  static constexpr DmcHandle kHandle = 1;
  // How long open() listens for a refusal after connecting.
  static constexpr int kRefusalWaitMs = 100;
  // No answer the controller gives is longer (a program listing is cut by the caller's buffer).
  static constexpr size_t kMaxReply = 256 * 1024;

 private:
  bool valid(DmcHandle handle) const { return socket_ >= 0 && handle == kHandle; }
  // Sends `text` (commands ended by CR) and reads their answers into `reply`; the shape of
  // each answer is checked against its command.
  int32_t exchange(const std::string& text, std::string* reply);
  // A download ended by a backslash: one answer, ":" or "?", without data.
  int32_t exchangeBlock(const std::string& text, std::string* reply);
  int32_t transact(const std::string& text, const std::vector<int>& expected, std::string* reply);
  // After a time-out: the marker query's answer, with nothing late before it.
  int32_t resynchronise();
  int32_t sendText(const std::string& text);
  int32_t outOfStep(std::string why);
  void disconnect();

  std::string host_;
  uint16_t port_;
  int socket_ = -1;
  int32_t timeoutMs_ = 2000;
  bool late_ = false;         // a time-out left answers owed
  bool partialBlock_ = false; // a download went out only in part: the controller is inside it
  bool inBlock_ = false;
  std::string outOfStep_;     // why the answers cannot be trusted; empty while they can
  unsigned marker_ = 0;
  int32_t general_ = 0;
  std::array<int32_t, 4> status_{}, switches_{}, position_{}, velocity_{};
};

}  // namespace vorn
