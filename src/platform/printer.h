// The parallel printer ports LPT1 to LPT3 and the printer text device.
//
// On the host each port is a print destination. By default it is the system
// print spooler (`lpr`, default queue): characters are collected into a job,
// and the job is handed to the spooler on its standard input when a form feed
// ends a page (and when the port is released). The environment setting
// TAVO_LPT1 (TAVO_LPT2, TAVO_LPT3) changes the destination of that port:
//   - a path: characters are appended to that file or device;
//   - "lpr:QUEUE": the spooler, queue QUEUE;
//   - "lpr" or unset/empty: the spooler, default queue.
// A destination that cannot be written, or that does not take the text within
// about two seconds (a FIFO nobody reads, a device that blocks, a spooler that
// hangs), answers with a status whose bit 4 (selected) is clear; nothing else
// happens, the program goes on. Once a wait has run out, the port answers at
// once until a character goes through again.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tavo::platform {

// Printer status bits as the port reports them.
inline constexpr std::uint8_t kPrinterTimeOut = 0x01;
inline constexpr std::uint8_t kPrinterIoError = 0x08;
inline constexpr std::uint8_t kPrinterSelected = 0x10;
inline constexpr std::uint8_t kPrinterPaperOut = 0x20;
inline constexpr std::uint8_t kPrinterNotBusy = 0x80;

// The environment setting for port p (0..2): "TAVO_LPT1" .. "TAVO_LPT3".
std::string PrinterSetting(int port);

// Prints one character on a port and answers with the printer status.
class PrinterService {
 public:
  virtual ~PrinterService() = default;
  virtual std::uint8_t PrintChar(int port, std::uint8_t ch) = 0;
};

// The host's ports, each with the destination its setting names (read when the
// port is first used). Pending spooler jobs are handed over on destruction.
class HostPrinterService : public PrinterService {
 public:
  HostPrinterService();
  ~HostPrinterService() override;
  HostPrinterService(const HostPrinterService&) = delete;
  HostPrinterService& operator=(const HostPrinterService&) = delete;

  std::uint8_t PrintChar(int port, std::uint8_t ch) override;
  // Hands every pending spooler job over, closes open files.
  void Release();

  class Destination;

 private:
  std::array<std::unique_ptr<Destination>, 3> ports_;
};

// The program's printer text device: a 128-character buffer sent to the
// selected port at the end of every write and whenever it is full. A character
// counts as printed when the port's status has bit 4 set; otherwise sending
// stops, the status is the write's result, and the unsent characters stay in
// the buffer (a later write tries them again; characters that find the buffer
// still full are dropped).
class PrinterDevice {
 public:
  static constexpr std::size_t kBufferSize = 128;

  explicit PrinterDevice(PrinterService& service) : service_(&service) { SelectPrinter(1); }

  // Port n - 1 for n = 1, 2 or 3, the first port otherwise; empties the buffer.
  void SelectPrinter(std::uint8_t n);
  int Port() const { return port_; }
  const std::string& Name() const { return name_; }

  // 0 when every character was printed, else the failing status byte.
  int Write(std::string_view text);
  // The text and a line end (CR LF).
  int WriteLine(std::string_view text);
  std::size_t Pending() const { return buffer_.size(); }

 private:
  int Send();

  PrinterService* service_;
  int port_ = 0;
  std::string name_ = "LPT1";
  std::string buffer_;
};

}  // namespace tavo::platform
