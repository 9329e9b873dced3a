// Decompressing gzip data held in memory, for structure files that come compressed (Rosetta
// writes them so with -out:pdb_gz). A file may hold several gzip members one after the other,
// as concatenated .gz files and parallel compressors make them: they decompress to the
// concatenation of their contents, as gzip -d gives it.
#ifndef VEXA_SYSTEM_GZIP_H
#define VEXA_SYSTEM_GZIP_H

#include <string>
#include <string_view>

namespace vexa {

/// The content of the gzip data `data`, every member in turn. Zero bytes after the last
/// member (the padding of tape and block formats) are passed over. IOException "Cannot read "
/// + `source` + ": not a valid gzip file (" + what is wrong + ")" for data without a gzip
/// header, corrupt or truncated data, a failed check sum (of the content, or of the header when
/// it carries one), and other bytes after the last member; IOException `source` + ": content
/// beyond 1 GiB once decompressed: not a structure file" (the limit of structureContentLimit,
/// File.h) as soon as the content passes the limit, before more memory than the limit is taken.
std::string gunzip(std::string_view data, const std::string& source);

}  // namespace vexa

#endif  // VEXA_SYSTEM_GZIP_H
