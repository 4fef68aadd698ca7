// The service password: the default without a file, a salted hash in the
// file, and files that cannot be used.
#include <gtest/gtest.h>

#include <sys/stat.h>


#include "files/ServicePassword.h"
#include "files/testing/TestFiles.h"

namespace {

using files::EPasswordCheck;

std::string Slurp(const std::string& path) { return files::testing::ReadFile(path); }

TEST(ServicePassword, WithoutAFileOnlyTheDefaultMatchesByteForByte) {
  files::testing::TempDir dir;
  // Nothing creates the folder none, so no file exists at this path and the check can only compare
  // against the built-in default.
  const std::string path = (dir / "none/ServicePassword");
  std::string error;
  EXPECT_EQ(files::CheckServicePassword("kestrel", path, error), EPasswordCheck::Match);
  // Each near miss differs from the default by case, a trailing space, a missing letter, being
  // empty or a trailing newline; none of them matches, so the typed text is compared as given,
  // with nothing trimmed or folded.
  for (const char* wrong : {"Kestrel", "kestrel ", "kestre", "", "kestrel\n"}) {
    SCOPED_TRACE(wrong);
    EXPECT_EQ(files::CheckServicePassword(wrong, path, error), EPasswordCheck::Mismatch);
  }
}

TEST(ServicePassword, ASetPasswordIsKeptAsASaltedHashOnlyItsOwnerCanRead) {
  files::testing::TempDir dir;
  const std::string path = (dir / "cfg/KavraTool/ServicePassword");
  std::string error;
  // The folders cfg/KavraTool do not exist yet, and the set must still succeed and leave the file
  // in place.
  ASSERT_TRUE(files::SetServicePassword("Falke-7", path, error)) << error;
  const std::string first = Slurp(path);
  EXPECT_EQ(first.find("Falke-7"), std::string::npos) << first;
  // A leading $ marks a crypt-style hash, the same form as the $6$, $2b$ and $y$ prefixes used in
  // the tests below.
  EXPECT_EQ(first[0], '$') << first;
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Only the owner's read and write bits may remain, so the mode must be exactly 0600.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(files::CheckServicePassword("Falke-7", path, error), EPasswordCheck::Match);
  EXPECT_EQ(files::CheckServicePassword("falke-7", path, error), EPasswordCheck::Mismatch);
  EXPECT_EQ(files::CheckServicePassword("kestrel", path, error), EPasswordCheck::Mismatch)
      << "the default is gone once a password is set";
  // The same password again gets another salt.
  ASSERT_TRUE(files::SetServicePassword("Falke-7", path, error)) << error;
  // Setting the same password twice gives two different files, which shows that each set draws a
  // fresh salt.
  EXPECT_NE(Slurp(path), first);
  EXPECT_EQ(files::CheckServicePassword("Falke-7", path, error), EPasswordCheck::Match);
  // An empty password is refused, and the file keeps the hash it already held.
  EXPECT_FALSE(files::SetServicePassword("", path, error));
  EXPECT_EQ(files::CheckServicePassword("Falke-7", path, error), EPasswordCheck::Match) << "a refused set keeps the old one";
}

TEST(ServicePassword, AFileWithoutAUsableHashRefusesEveryPasswordAndSaysWhy) {
  files::testing::TempDir dir;
  // Plain text, an empty file, a lone $ and an unknown method hold no hash that can be checked, so
  // even the default password is refused.
  for (const char* content : {"kestrel\n", "", "$", "$zz$notamethod$abc\n"}) {
    SCOPED_TRACE(content);
    const std::string path = (dir / "ServicePassword");
    files::testing::WriteFile(path, content);
    std::string error;
    EXPECT_EQ(files::CheckServicePassword("kestrel", path, error), EPasswordCheck::Unreadable);
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_EQ(error.find("kestrel"), std::string::npos) << "the typed text is never shown: " << error;
  }
}

// A hash that was cut short or lengthened is reported as damaged, not taken
// for a wrong password nor for an unknown method.
TEST(ServicePassword, ADamagedHashIsReportedAsDamaged) {
  files::testing::TempDir dir;
  const std::string path = (dir / "ServicePassword");
  std::string error;
  ASSERT_TRUE(files::SetServicePassword("Falke-7", path, error)) << error;
  // whole is the file's first line without its newline; cutting five characters from it or adding
  // two gives a hash of the wrong length.
  const std::string whole = Slurp(path).substr(0, Slurp(path).find('\n'));
  struct Case {
    std::string content;
    const char* reason;
  };
  // The first three cases differ from a valid hash only in length, so they count as damaged; only
  // the unknown method $zz$ gets the other reason.
  const Case cases[] = {
      {whole.substr(0, whole.size() - 5) + "\n", " holds a damaged password hash"},
      {whole + "xy\n", " holds a damaged password hash"},
      {"$6$saltsalt$abc\n", " holds a damaged password hash"},
      {"$zz$notamethod$abc\n", " holds a password hash of a method this system does not offer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    files::testing::WriteFile(path, c.content);
    error.clear();
    EXPECT_EQ(files::CheckServicePassword("Falke-7", path, error), EPasswordCheck::Unreadable);
    EXPECT_EQ(error, path + c.reason);
  }
}

// A hash that names more work than a check may take (a damaged cost, or a
// foreign hash) is refused without running it: checking it would hang.
TEST(ServicePassword, AHashOfExcessiveCostIsRefusedWithoutBeingRun) {
  files::testing::TempDir dir;
  const std::string path = (dir / "ServicePassword");
  const std::string bcryptTail = "abcdefghijklmnopqrstuuabcdefghijklmnopqrstuvwxyz01234";
  const std::string shaTail = "$saltsalt$abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopq";
  // Each hash names a cost past the bound: bcrypt cost 31, SHA-512-crypt with 999999999 rounds,
  // SHA-256-crypt with 1000001 rounds, and a round count larger than any 64-bit integer; each must
  // be refused before any hashing starts.
  const std::string refused[] = {
      "$2b$31$" + bcryptTail,
      "$6$rounds=999999999" + shaTail,
      "$5$rounds=1000001" + shaTail,
      "$6$rounds=99999999999999999999" + shaTail,
  };
  for (const std::string& hash : refused) {
    SCOPED_TRACE(hash);
    files::testing::WriteFile(path, hash + "\n");
    std::string error;
    EXPECT_EQ(files::CheckServicePassword("kestrel", path, error), EPasswordCheck::Unreadable);
    EXPECT_EQ(error, path + " holds a password hash whose cost is beyond what a check may take");
  }
  // A yescrypt hash with other parameters than this system writes.
  std::string error;
  ASSERT_TRUE(files::SetServicePassword("Falke-7", path, error)) << error;
  std::string written = Slurp(path);
  // This part runs only where the system writes yescrypt; switching the parameter character at
  // index 3 between j and k gives parameters other than the ones written, and those are reported
  // as too costly.
  if (written.rfind("$y$", 0) == 0) {
    written[3] = written[3] == 'j' ? 'k' : 'j';
    files::testing::WriteFile(path, written);
    EXPECT_EQ(files::CheckServicePassword("Falke-7", path, error), EPasswordCheck::Unreadable);
    EXPECT_EQ(error, path + " holds a password hash whose cost is beyond what a check may take");
  }
  // Costs within the bound are checked as usual.
  for (const std::string& hash : {"$6$rounds=5000" + shaTail, "$2b$05$" + bcryptTail}) {
    SCOPED_TRACE(hash);
    files::testing::WriteFile(path, hash + "\n");
    error.clear();
    // Hashes within the bound, such as 5000 rounds or bcrypt cost 05, are actually run; kestrel
    // does not match them, and any error must not mention cost.
    EXPECT_NE(files::CheckServicePassword("kestrel", path, error), EPasswordCheck::Match);
    EXPECT_EQ(error.find("cost"), std::string::npos) << error;
  }
}

}  // namespace
