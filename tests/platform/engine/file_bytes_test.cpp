/*
 * Checks the engine's number formatting against std::ostream, and its whole-file reads and writes
 * against a temporary folder. The file helpers report failure through their return value, false or
 * an empty optional, so the tests look at results and expect no exceptions.
 */
#include "platform/engine/file_bytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "support/temp_dir.h"

namespace {

// Error messages and logs printed numbers through std::ostream; the text stays the same.
TEST(NumberText, ReadsAsStdOstreamPrintedIt) {
  // The values sit around the points where a default stream changes form. It keeps six significant
  // digits, so 100000 stays as it is, 1e6 prints as 1e+06, 1234567 as 1.23457e+06 and 0.1 + 0.2 as
  // 0.3.
  const double values[] = {0.5,
                           500,
                           1e-07,
                           0.001,
                           86400,
                           -2.5,
                           1e300,
                           123456789,
                           0.1 + 0.2,
                           -0.0,
                           1234567,
                           1e-5,
                           100000,
                           1e6,
                           0.0001,
                           3,
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           std::nan("")};
  for (double d : values) {
    std::ostringstream out;
    out << d;
    EXPECT_EQ(engine::NumberText(d), out.str()) << d;
  }
}

TEST(FileBytes, RoundTripsEveryByteAndReportsWhatFails) {
  test::TempDir dir;
  std::string file = dir.File("bytes.bin");
  EXPECT_FALSE(engine::FileReadable(file));
  EXPECT_FALSE(engine::ReadFileBytes(file).has_value());

  std::string all;
  // Writes each byte value three times, 768 bytes in total, so stopping at a zero byte or
  // translating line ends would show up.
  for (int i = 0; i < 3 * 256; ++i) all.push_back(static_cast<char>(i & 0xff));
  ASSERT_TRUE(engine::WriteFileBytes(file, all));
  EXPECT_TRUE(engine::FileReadable(file));
  // An empty optional never equals a string, so this comparison also proves that the read
  // succeeded.
  EXPECT_EQ(engine::ReadFileBytes(file), all);

  // A shorter write replaces the whole file; an empty file reads as no bytes, not as missing.
  ASSERT_TRUE(engine::WriteFileBytes(file, "ab"));
  EXPECT_EQ(engine::ReadFileBytes(file), "ab");
  ASSERT_TRUE(engine::WriteFileBytes(file, ""));
  EXPECT_EQ(engine::ReadFileBytes(file), "");

  EXPECT_FALSE(engine::WriteFileBytes(dir.File("no-such-folder/x.bin"), "x"));
  // Some systems let a folder be opened for reading and fail only at the read, so a successful
  // open is not enough.
  EXPECT_FALSE(engine::ReadFileBytes(dir.path()).has_value()) << "a folder is not a file's bytes";
}

}  // namespace
