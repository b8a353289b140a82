#include "errors/status_text.h"

#include <cstdio>

namespace tavo::errors {

namespace {
struct StatusEntry {
  std::uint16_t code;
  const char* text;
};

constexpr StatusEntry kStatusTexts[] = {
    {0, "Ok"},
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {6, "Invalid file handle"},
    {8, "Insufficient memory"},
    {15, "Invalid drive"},
    {18, "No more files"},
    {100, "Attempt to read beyond end of file"},
    {101, "Disk is full"},
    {102, "File not Assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Invalid format for packed window"},
    {150, "Disk is write-protected"},
    {151, "Unknown disk unit"},
    {152, "Drive is not ready"},
    {153, "Unknown command"},
    {154, "Data error"},
    {155, "Bad request structure length"},
    {156, "Seek error"},
    {157, "Unknown media type"},
    {158, "Disk sector not found"},
    {159, "Printer is out of paper"},
    {160, "Device write error"},
    {161, "Device read error"},
    {162, "General failure"},
    {9902, "Cancel requested"},
    {9905, "Directory not found"},
    {9906, "No files in TAVO file"},
    {9907, "Too many files in TAVO file"},
    {9908, "End of file found"},
    {9910, "File was renamed"},
    {9911, "file already exists"},
    {9912, "TAVO Header has bad file size"},
    {9913, "TAVO Header has bad date/time"},
    {9915, "Incorrect CRC or checksum detected"},
    {9916, "No search mask specified"},
    {9917, "No filename specified"},
    {9960, "Unknown compression method"},
    {9961, "Cannot extract, file is encrypted"},
    {9962, "Bad CRC, file is probably corrupted"},
    {9963, "Unable to create output file"},
    {9964, "Bad archive file format"},
    {9965, "Not an LZH file"},
    {9966, "Not a ZIP file"},
};
}  // namespace

std::string StatusText(std::uint16_t code) {
  // 10002 and 2 both give key 2 and read "File not found".
  const std::uint16_t key = code % 10000;
  for (const StatusEntry& entry : kStatusTexts) {
    if (entry.code == key) return entry.text;
  }
  // Room for five digits, the most a 16-bit code can have.
  char number[8];
  // Prints the code, not the key: 12345 is looked up as 2345, misses, and reads "Unknown error
  // code 12345".
  std::snprintf(number, sizeof number, "%04u", static_cast<unsigned>(code));
  return std::string("Unknown error code ") + number;
}

}  // namespace tavo::errors
