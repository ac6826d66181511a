#include "platform/reason_text.h"

#include <gtest/gtest.h>
#include <cerrno>

namespace republish {
namespace {

TEST(ReasonText, SystemDescriptionsInLowerCaseWithoutPeriod) {
  struct Case {
    int errnum;
    const char* text;
  } cases[] = {
      {EPERM, "operation not permitted"},
      {ENOENT, "no such file or directory"},
      {EINTR, "interrupted system call"},
      {EIO, "input/output error"},
      {E2BIG, "argument list too long"},
      {ENOEXEC, "exec format error"},
      {EAGAIN, "resource temporarily unavailable"},
      {ENOMEM, "cannot allocate memory"},
      {EACCES, "permission denied"},
      {EBUSY, "device or resource busy"},
      {EEXIST, "file exists"},
      {EISDIR, "is a directory"},
      {EINVAL, "invalid argument"},
      {ENFILE, "too many open files in system"},
      {EMFILE, "too many open files"},
      {ETXTBSY, "text file busy"},
      {EFBIG, "file too large"},
      {ENOSPC, "no space left on device"},
      {EROFS, "read-only file system"},
      {ENAMETOOLONG, "file name too long"},
      {ELOOP, "too many levels of symbolic links"},
      {EDQUOT, "disk quota exceeded"},
      {ENOTDIR, "not a directory"},
      {EHOSTUNREACH, "no route to host"},
      {ERFKILL, "operation not possible due to RF-kill"},
      // Kept in its capitals: an acronym starts it.
      {EDOTDOT, "RFS specific error"},
      // Numbered differently on mips, alpha or sparc; the same words everywhere.
      {ENOTEMPTY, "directory not empty"},
      {ENOSYS, "function not implemented"},
      {EWOULDBLOCK, "resource temporarily unavailable"},
  };
  for (const Case& c : cases) EXPECT_EQ(reasonText(c.errnum), c.text) << c.errnum;
}

TEST(ReasonText, NumbersWithoutDescriptionPrintTheNumber) {
  for (int errnum : {0, EHWPOISON, 4096, -1})
    EXPECT_EQ(reasonText(errnum), "errno " + std::to_string(errnum));
#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || defined(__arm__)
  // The gaps in the numbering these architectures share.
  for (int errnum : {41, 58, 133, 134})
    EXPECT_EQ(reasonText(errnum), "errno " + std::to_string(errnum));
#endif
}

TEST(ReasonText, FileErrorTextJoinsOperationPathAndReason) {
  EXPECT_EQ(fileErrorText("open", "images.yaml", ENOENT),
            "open images.yaml: no such file or directory");
  EXPECT_EQ(fileErrorText("read", "images.yaml", EISDIR), "read images.yaml: is a directory");
}

}  // namespace
}  // namespace republish
