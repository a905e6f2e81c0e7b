// TcpLibrary - the controller communication library over TCP, for a controller of the family on
// Ethernet ("tcp://HOST[:PORT]", port 23 by default) or `vorn sim --listen`. Commands go as text
// ended by carriage return; downloads use the family's "DL" and "QD" forms; the data record is
// read with text queries every controller of the family answers ("TB;TP;TV;TS"). The response
// time-out is real (2 s until the program sets its own): no answer within it gives dmc::kTimeout, a dropped connection
// dmc::kNotConnected.
#pragma once

#include <array>
#include <string>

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

  static constexpr DmcHandle kHandle = 1;
  // How long open() listens for a refusal after connecting.
  static constexpr int kRefusalWaitMs = 100;

 private:
  bool valid(DmcHandle handle) const { return socket_ >= 0 && handle == kHandle; }
  // Sends `text` and reads until `answers` answers (":" or "?") have come.
  int32_t exchange(const std::string& text, int answers, std::string* reply);
  void disconnect();

  std::string host_;
  uint16_t port_;
  int socket_ = -1;
  int32_t timeoutMs_ = 2000;
  int32_t general_ = 0;
  std::array<int32_t, 4> status_{}, switches_{}, position_{}, velocity_{};
};

}  // namespace vorn
