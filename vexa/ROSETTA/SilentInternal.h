// The pre-scan of a silent file in chunks on threads, apart from the choice of scanSilentFile, so
// that tests and the fuzzer can force its chunks and threads onto small texts and hold it equal
// to the sequential scan; and the longest line the silent readers take, which tests lower so
// that a line "longer than 256 MiB" costs a few bytes. Not part of the installed library (the
// install rule leaves out *Internal.h).
#ifndef VEXA_ROSETTA_SILENTINTERNAL_H
#define VEXA_ROSETTA_SILENTINTERNAL_H

#include <string>
#include <string_view>

#include "vexa/Definitions/Types.h"
#include "vexa/ROSETTA/Silent.h"
#include "vexa/System/File.h"

namespace vexa {
namespace ROSETTA {
namespace detail {

/// A line at least this long is not read in chunks: the scan then goes the sequential road, which
/// holds one line at a time where the chunks would hold one each.
constexpr SizeType c_silentChunkLongLine = SizeType(4) << 20;

/// How a scan in chunks cuts its text: chunks of `chunkBytes` (the last one shorter), the lines
/// that begin in each read by one of `threads` threads.
struct SilentChunks {
    SizeType threads = 1;
    SizeType chunkBytes = 1;
    SizeType longLine = c_silentChunkLongLine;
};

/// scanSilentFile in chunks for a plain (not gzipped) file, whatever its size: exactly the scan,
/// and the failure, of the sequential road. A line of `longLine` bytes or more, or a file
/// shorter than it was when the scan began, sends the whole scan down the sequential road.
SilentScan scanSilentFileInChunks(const File& file, SizeType pieceSize, const SilentChunks& chunks);
/// The same over plain bytes in memory, named `source`.
SilentScan scanSilentBytesInChunks(std::string_view bytes, const std::string& source,
                                   SizeType pieceSize, const SilentChunks& chunks);
/// The sequential road of scanSilentFile (SilentReader::nextTag) whatever the file.
SilentScan scanSilentFileInOrder(const File& file, SizeType pieceSize = c_silentPieceSize);

/// While it lives, every silent reader refuses a line of `bytes` or more (or of its piece size,
/// when that is larger) as it refuses one of 256 MiB, with the same message.
class SilentLineLimit {
public:
    explicit SilentLineLimit(SizeType bytes);
    ~SilentLineLimit();
    SilentLineLimit(const SilentLineLimit&) = delete;
    SilentLineLimit& operator=(const SilentLineLimit&) = delete;

private:
    SizeType previous;
};

}  // namespace detail
}  // namespace ROSETTA
}  // namespace vexa

#endif  // VEXA_ROSETTA_SILENTINTERNAL_H
