// Random bytes as a whole value for the app's buffer readers (the first byte picks the type). A
// read either fails with one of the binding layer's cases or gives a value that writes and reads
// back to itself. The app takes any non-zero boolean byte as true, so the bytes themselves need
// not come back.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bindings/BufferConverters.h"

namespace {

using namespace ombrix;

template <class T>
void readBack(std::span<const uint8_t> bytes) {
  try {
    const T value = decodeValue<T>(bytes);
    if (!(decodeValue<T>(encodeValue(value)) == value)) {
      __builtin_trap();
    }
  } catch (const BindingInternalError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::span<const uint8_t> bytes(data + 1, size - 1);
  switch (data[0] % 12) {
    case 0:
      readBack<std::vector<Household>>(bytes);
      break;
    case 1:
      readBack<StateDelta>(bytes);
      break;
    case 2:
      readBack<CoreStatus>(bytes);
      break;
    case 3:
      readBack<WexoError>(bytes);
      break;
    case 4:
      readBack<std::vector<Alarm>>(bytes);
      break;
    case 5:
      readBack<BrowsePage>(bytes);
      break;
    case 6:
      readBack<QueuePage>(bytes);
      break;
    case 7:
      readBack<SearchResults>(bytes);
      break;
    case 8:
      readBack<SpeakerClock>(bytes);
      break;
    case 9:
      readBack<std::vector<uint8_t>>(bytes);
      break;
    case 10:
      readBack<CoreConfig>(bytes);
      break;
    default:
      readBack<Group>(bytes);
      break;
  }
  return 0;
}
