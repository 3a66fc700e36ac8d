/*
 * Turns the stick's numeric reason codes into fixed texts. Four tables pair the codes of one kind
 * of answer with their wording, and the public functions hand their own table and fallback to one
 * shared linear search. The results point to string literals, so they stay valid for the whole run
 * and must not be freed.
 */
#include "protocol/status_texts.h"

#include <cstddef>

namespace lx70 {
namespace {

struct CodeText {
  std::uint32_t code;
  const char* text;
};

constexpr CodeText kDiagErrors[] = {
    {0x13, "Bad command"},
    {0x14, "The Request packet has invalid or inconsistent parameters"},
    {0x15, "The Request packet has an invalid length"},
    {0x18, "the DMSS isn't in a particular mode"},
    {0x42, "the correct SPC has not yet been entered to unlock service programming"},
    {0x47, "the correct Security Password has not yet been entered to unlock the phone"},
};

constexpr CodeText kNvStatus[] = {
    {1, "Request is queued"},
    {2, "Unrecognizable command field"},
    {3, "The NVM is full"},
    {4, "Command failed, reason other than NVM was full"},
    {5, "Variable was not active"},
    {6, "Bad parameter in command block"},
    {7, "Parameter is write-protected and thus read only"},
    {8, "Item not valid for Target"},
    {9, "free memory exhausted"},
    {10, "address is not a valid allocation "},
};

constexpr CodeText kDmssNak[] = {
    {1, "invalid frame check sequence"},
    {2, "destination address is invalid"},
    {3, "operation length is invalid"},
    {4, "packet was too short for this cmd"},
    {5, "packet was too long for phone's buffer"},
    {6, "packet command code was unknown"},
    {7, "operation did not succeed"},
    {8, "intelligent ID code was wrong"},
    {9, "programming voltage out of spec"},
    {10, "readback verify did not match"},
    {11, "not permitted without unlock"},
    {12, "invalid security code"},
};

// Kept apart from the DMSS table because equal numbers differ in meaning: 5 is an invalid command
// here but an overlong packet there. Numbers without a row, such as 6 or 11, get the fallback.
constexpr CodeText kStreamErrors[] = {
    {2, "Invalid destination address"},
    {3, "Invalid length"},
    {4, "Unexpected end of packet"},
    {5, "Invalid Command"},
    {7, "Operation failed"},
    {8, "Wrong Flash Intelligent ID"},
    {9, "Bad programming voltage"},
    {10, "Write-verify failed"},
    {12, "Incorrect security code"},
    {13, "Cannot power down phone"},
    {14, "NAND flash programming not supported"},
    {15, "Command out of sequence"},
    {16, "Close did not succeed"},
    {17, "Incompatible feature bits"},
    {18, "Out of space"},
};

// Taking the array by reference lets N follow the table, so a new row needs no count changed
// elsewhere. If a code stood twice, the first row would win.
template <std::size_t N>
const char* Lookup(const CodeText (&table)[N], std::uint32_t code, const char* otherwise) {
  for (const CodeText& entry : table) {
    if (entry.code == code) return entry.text;
  }
  return otherwise;
}

}  // namespace

const char* DiagErrorText(std::uint8_t firstByte) { return Lookup(kDiagErrors, firstByte, "unknow reason"); }
// A status of 0 has no row and gives the same empty text as an unlisted one, so a caller must test
// the number itself.
const char* NvStatusText(std::uint16_t status) { return Lookup(kNvStatus, status, ""); }
const char* DmssNakText(std::uint16_t reason) { return Lookup(kDmssNak, reason, ""); }
const char* StreamErrorText(std::uint32_t code) { return Lookup(kStreamErrors, code, "Illegal reason"); }

}  // namespace lx70
