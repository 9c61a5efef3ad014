/*
 * Writes a container to a ".tmp" sibling and renames it over the target on commit. Open settles
 * the place, the caller writes through File(), and Commit or Abort ends the job. While m_temp is
 * not empty, a temporary file may still need deleting.
 */
#include "game/data_file_writer.h"

#include "backend/sys/files.h"
#include "foundation/file_helpers.h"
#include "foundation/resource.h"

bool DataFileWriter::Open(const char* path, uint32_t version) {
  if (TryOpen(path, version)) return true;
  const base::String other = base::UserCachePath(path);
  if (other.IsEmpty()) return false;
  sys::CreateFolders(base::GetDirectory(other.CStr()).CStr());
  return TryOpen(other.CStr(), version);
}

bool DataFileWriter::Commit() {
  if (!m_file.IsOpen()) return false;
  bool ok = m_file.CloseComplete(1);
  if (ok) {
    // A read-only flag on the old file can block its replacement.
    if (sys::Exists(m_target)) base::SetFileReadOnly(m_target.c_str(), false);
    ok = sys::RenameFile(m_temp, m_target);
  }
  if (!ok) sys::DeleteFile(m_temp);
  // Emptied so that the destructor's Abort finds nothing to delete.
  m_temp.clear();
  return ok;
}

void DataFileWriter::Abort() {
  if (m_file.IsOpen()) m_file.Close();
  if (!m_temp.empty()) sys::DeleteFile(m_temp);
  m_temp.clear();
}

bool DataFileWriter::TryOpen(const char* path, uint32_t version) {
  m_target = path;
  m_temp = m_target + ".tmp";
  if (m_file.OpenVersioned(m_temp.c_str(), base::File::WRITING, version) == version) return true;
  m_file.Close();
  sys::DeleteFile(m_temp);
  m_temp.clear();
  return false;
}
