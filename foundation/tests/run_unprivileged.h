#pragma once
// Runs a piece of a test in a child process without the right to write into folders
// that are not its own. Root writes anywhere, and CI runs as root: a test of a refused
// write runs its write here, as the unprivileged "nobody" when it is root.

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace testutil {

constexpr uid_t kUnprivilegedId = 65534;

// The child's exit status is body()'s result (0 to 255); -1 when the child could not
// run or did not exit, 100 when it could not give up root.
template <class F>
int RunUnprivileged(F body) {
  const pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(kUnprivilegedId) != 0 || setuid(kUnprivilegedId) != 0))
      _exit(100);
    _exit(body());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Hands `folder` and everything below it to the user RunUnprivileged runs as, so that
// the child owns it as the test's own user does (nothing to do when not root).
inline void GiveToUnprivileged(const std::filesystem::path& folder) {
  if (geteuid() != 0) return;
  std::error_code ec;
  if (chown(folder.c_str(), kUnprivilegedId, kUnprivilegedId) != 0) return;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec))
    if (chown(entry.path().c_str(), kUnprivilegedId, kUnprivilegedId) != 0) return;
}

}  // namespace testutil
