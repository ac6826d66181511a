#include "platform/remove_file.h"

#include <unistd.h>
#include <cerrno>

#include "platform/c_string.h"
#include "platform/reason_text.h"

namespace republish {

int removalErrno(int unlinkErrno, int rmdirErrno) {
  return rmdirErrno == ENOTDIR ? unlinkErrno : rmdirErrno;
}

Status removePath(const std::string& path) {
  if (holdsNul(path)) return Error{fileErrorText("remove", path, EINVAL)};
  if (::unlink(path.c_str()) == 0) return {};
  int unlinkErrno = errno;
  if (::rmdir(path.c_str()) == 0) return {};
  return Error{fileErrorText("remove", path, removalErrno(unlinkErrno, errno))};
}

Status removeIfPresent(const std::string& path) {
  if (holdsNul(path)) return Error{fileErrorText("remove", path, EINVAL)};
  if (::unlink(path.c_str()) == 0) return {};
  int unlinkErrno = errno;
  if (unlinkErrno == ENOENT) return {};
  if (::rmdir(path.c_str()) == 0) return {};
  int error = removalErrno(unlinkErrno, errno);
  if (error == ENOENT) return {};
  return Error{fileErrorText("remove", path, error)};
}

}  // namespace republish
