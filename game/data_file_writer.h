#pragma once
// The compiled data files of the data folder's "data/" (actors, their texture sets,
// compiled scenes): written beside their sources, or into the user cache when "data/"
// cannot be written, through a temporary file that replaces the target only once it
// is complete. A failed or abandoned write leaves the old file as it was.

#include <cstdint>
#include <string>

#include "foundation/file.h"

class DataFileWriter {
 public:
  DataFileWriter() = default;
  ~DataFileWriter() { Abort(); }
  DataFileWriter(const DataFileWriter&) = delete;
  DataFileWriter& operator=(const DataFileWriter&) = delete;

  // Opens the temporary file of `path` (or of its user-cache place) as a container of
  // `version`, flagged incomplete.
  bool Open(const char* path, uint32_t version);
  base::File& File() { return m_file; }
  // The file that Commit replaces (beside the source or in the user cache).
  const std::string& GetTarget() const { return m_target; }
  // True when every byte reached the temporary file and it replaced the target.
  bool Commit();
  // Closes and deletes the temporary file; the target is untouched.
  void Abort();

 private:
  bool TryOpen(const char* path, uint32_t version);

  base::File m_file;
  std::string m_target, m_temp;
};
