/*
 * Drives File through plain, appending and compressed modes, with and without the container
 * header, and inspects the raw bytes on disk as well as the data read back. The header is five
 * bytes: a little-endian 32-bit version and a completion flag, which CloseComplete(1) sets if
 * writing succeeded. Writers must therefore be closed that way before a versioned open will accept
 * their file. Sizes and positions count the payload only. Write failures are injected through a
 * static switch shared by all File objects, so a test that arms it must also disarm it.
 */
#include "foundation/file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/tests/scratch_dir.h"
#include "foundation/tests/trace_capture.h"

namespace file_test {

using base::File;
using testutil::ReadBytes;
using testutil::SampleBytes;
using testutil::ScratchDir;

namespace {

// `container` selects OpenVersioned over Open for writer and reader alike, so the two modes of a
// row must describe the same form of file.
struct ModePair {
  const char* name;
  uint32_t writeMode;
  uint32_t readMode;
  bool container;
};

class FileRoundTrip : public ::testing::TestWithParam<ModePair> {};

// The sizes cover no data, one byte, exactly one 16 KiB block, and a little over six blocks.
TEST_P(FileRoundTrip, GivesBackEveryByte) {
  const ModePair& m = GetParam();
  ScratchDir dir;
  const std::string path = dir / "a.bin";
  for (size_t n : {size_t(0), size_t(1), size_t(16384), size_t(100000)}) {
    std::vector<uint8_t> data = SampleBytes(n, static_cast<uint32_t>(n));
    {
      File f;
      if (m.container) {
        ASSERT_EQ(f.OpenVersioned(path.c_str(), m.writeMode, 0x10007), 0x10007u);
      } else {
        ASSERT_TRUE(f.Open(path.c_str(), m.writeMode));
      }
      // Written in uneven pieces to cross the 16 KiB blocks.
      size_t at = 0;
      // The steps grow as 1, 4, 13, 40, 121 and so on, and min trims the last one. For 16384 bytes
      // nine full steps reach 14757 and a tenth writes the remaining 1627. For 0 bytes the loop is
      // not entered, so a file without a single write must also close and read back.
      for (size_t step = 1; at < n; step = step * 3 + 1) {
        size_t k = std::min(step, n - at);
        ASSERT_TRUE(f.Write(data.data() + at, static_cast<int32_t>(k)));
        at += k;
      }
      if (m.writeMode == File::WRITING) {
        EXPECT_EQ(f.GetSize(), static_cast<int32_t>(n));
      }
      ASSERT_TRUE(f.CloseComplete(1));
    }
    File r;
    if (m.container) {
      // NO_VERSION accepts what the file carries, and the call returns the stored version.
      ASSERT_EQ(r.OpenVersioned(path.c_str(), m.readMode, File::NO_VERSION), 0x10007u);
    } else {
      ASSERT_TRUE(r.Open(path.c_str(), m.readMode));
    }
    // A plain reader reports its size and position, a compressed one the inflated bytes still to
    // be read.
    if (m.readMode == File::READING) {
      EXPECT_EQ(r.GetSize(), static_cast<int32_t>(n));
      EXPECT_EQ(r.Tell(), 0);
    } else {
      EXPECT_EQ(r.GetBytesLeft(), static_cast<int32_t>(n));
    }
    std::vector<uint8_t> back(n);
    // With n = 0 this asks for zero bytes from an empty vector, whose data() may be null, and must
    // still succeed.
    ASSERT_TRUE(r.Read(back.data(), static_cast<int32_t>(n)));
    EXPECT_EQ(back, data);
    uint8_t extra;
    EXPECT_FALSE(r.Read(&extra, 1)) << "read past the end must fail";
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, FileRoundTrip,
                         ::testing::Values(ModePair{"Plain", File::WRITING, File::READING, false},
                                           ModePair{"PlainContainer", File::WRITING, File::READING, true},
                                           ModePair{"Compressed", File::COMPRESSED_WRITING,
                                                    File::COMPRESSED_READING, false},
                                           ModePair{"CompressedContainer", File::COMPRESSED_WRITING,
                                                    File::COMPRESSED_READING, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A container closed without CloseComplete, or whose writer failed, is never complete.
struct IncompleteCase {
  const char* name;
  uint32_t writeMode;
  int64_t failAfter;       // injected write failure, -1: none
  bool callCloseComplete;  // the writer claims success anyway
};

class FileIncomplete : public ::testing::TestWithParam<IncompleteCase> {
 protected:
  // The switch outlives the File, and a failed ASSERT leaves the test body early. googletest runs
  // TearDown even then, so the next test starts without an armed failure.
  void TearDown() override { File::InjectWriteFailureAfter(-1); }
};

TEST_P(FileIncomplete, IsRefusedByEveryVersionedOpen) {
  const IncompleteCase& c = GetParam();
  ScratchDir dir;
  const std::string path = dir / "cache.bme";
  std::vector<uint8_t> data = SampleBytes(200000);
  {
    File w;
    ASSERT_EQ(w.OpenVersioned(path.c_str(), c.writeMode, 0x10001), 0x10001u);
    // Armed after the open, so that opening succeeds even in the row whose limit is 0.
    File::InjectWriteFailureAfter(c.failAfter);
    bool allOk = true;
    // &= does not short-circuit: the loop keeps calling Write after a failure, so a failed writer
    // must cope with further data.
    for (size_t at = 0; at < data.size(); at += 10000) allOk &= w.Write(data.data() + at, 10000);
    // The row with limit 0 is left out, because its failure is expected at the finish and not
    // necessarily in a Write call.
    if (c.failAfter > 0) {  // the failure falls among the writes
      EXPECT_FALSE(allOk);
      EXPECT_TRUE(w.HasFailed());
    }
    // Created after the writes, so the message looked for below has to come from the closing call.
    testutil::TraceCapture trace;
    if (c.callCloseComplete)
      EXPECT_EQ(w.CloseComplete(1), c.failAfter < 0);
    else
      w.Close();
    if (c.failAfter >= 0) {
      EXPECT_TRUE(trace.Contains("Can't write " + path + " - File is incomplete")) << trace.All();
    }
    // Disarmed before the file is opened again, since one of the modes below opens it for
    // appending.
    File::InjectWriteFailureAfter(-1);
  }
  std::vector<uint8_t> bytes = ReadBytes(path);
  ASSERT_GE(bytes.size(), 5u);
  EXPECT_EQ(bytes[4], 0) << "completion flag";
  // The flag is judged before the payload: compressed reading of a plainly written file must also
  // end with "File is incomplete", not with a complaint about the stream.
  for (uint32_t mode :
       {uint32_t(File::READING), uint32_t(File::APPENDING), uint32_t(File::COMPRESSED_READING)}) {
    testutil::TraceCapture trace;
    File r;
    EXPECT_EQ(r.OpenVersioned(path.c_str(), mode, File::NO_VERSION), 0u) << mode;
    EXPECT_FALSE(r.IsOpen());
    EXPECT_TRUE(trace.Contains("Can't open " + path + " - File is incomplete")) << trace.All();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Writers, FileIncomplete,
    ::testing::Values(IncompleteCase{"PlainClosed", File::WRITING, -1, false},
                      IncompleteCase{"CompressedClosed", File::COMPRESSED_WRITING, -1, false},
                      IncompleteCase{"PlainFailsMidway", File::WRITING, 50000, true},
                      IncompleteCase{"CompressedFailsMidway", File::COMPRESSED_WRITING, 3000, true},
                      IncompleteCase{"CompressedFailsAtFinish", File::COMPRESSED_WRITING, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(File, CompleteContainerIsFlaggedAndVersionIsChecked) {
  ScratchDir dir;
  const std::string path = dir / "v.bin";
  {
    File w;
    ASSERT_EQ(w.OpenVersioned(path.c_str(), File::WRITING, 0x40008), 0x40008u);
    ASSERT_TRUE(w.Write("abc", 3));
    ASSERT_TRUE(w.CloseComplete(1));
  }
  std::vector<uint8_t> bytes = ReadBytes(path);
  // Five header bytes and three of payload. Version 0x40008 is stored as 08 00 04 00, which is why
  // bytes 0 and 2 are checked.
  ASSERT_EQ(bytes.size(), 8u);
  EXPECT_EQ(bytes[0], 0x08);
  EXPECT_EQ(bytes[2], 0x04);
  EXPECT_EQ(bytes[4], 1);

  // One File serves both opens, so a refusal for the wrong version must leave it fit for another
  // try.
  File r;
  {
    testutil::TraceCapture trace;
    EXPECT_EQ(r.OpenVersioned(path.c_str(), File::READING, 0x40009), 0u);
    EXPECT_TRUE(trace.Contains("Can't open " + path + " - wrong Version")) << trace.All();
  }
  EXPECT_EQ(r.OpenVersioned(path.c_str(), File::READING, 0x40008), 0x40008u);
  EXPECT_EQ(r.GetSize(), 3);
  EXPECT_EQ(r.Tell(), 0);
  char buf[3];
  ASSERT_TRUE(r.Read(buf, 3));
  EXPECT_EQ(r.Tell(), 3);
  // Offset 1 counts from the start of the payload and finds 'b'; counted from the start of the
  // file it would hit a version byte.
  r.Seek(1);
  ASSERT_TRUE(r.Read(buf, 1));
  EXPECT_EQ(buf[0], 'b');

  // Appending to a complete container keeps it complete.
  File a;
  ASSERT_EQ(a.OpenVersioned(path.c_str(), File::APPENDING, 0x40008), 0x40008u);
  EXPECT_EQ(a.GetSize(), 3);
  ASSERT_TRUE(a.Write("de", 2));
  ASSERT_TRUE(a.CloseComplete(1));
  // `r` was not closed after its last use, so the open has to let go of the old file and see the
  // new length, 3 + 2 = 5.
  ASSERT_EQ(r.OpenVersioned(path.c_str(), File::READING, File::NO_VERSION), 0x40008u);
  EXPECT_EQ(r.GetSize(), 5);
}

// Small files are read whole at open and served from memory, large ones are
// streamed: position, seeking, what is left and the end behave the same.
TEST(File, ReadingBehavesAlikeHeldWholeOrStreamed) {
  ScratchDir dir;
  // One size lies well inside each range, and the two in the middle straddle the limit.
  for (size_t n : {size_t(3000), size_t(65536 - 5), size_t(65536 - 4), size_t(200000)}) {
    // Not "r" + std::to_string(n): GCC 12's release build warns of an overlapping copy there.
    const std::string path = dir / (std::string("r") + std::to_string(n) + ".bin");
    const std::vector<uint8_t> data = SampleBytes(n, static_cast<uint32_t>(n));
    {
      File w;
      ASSERT_EQ(w.OpenVersioned(path.c_str(), File::WRITING, 7), 7u);
      ASSERT_TRUE(w.Write(data.data(), static_cast<int32_t>(n)));
      ASSERT_TRUE(w.CloseComplete(1));
    }
    // The limit applies to the whole file, header included: 65531 + 5 = 65536 is still held, 65532
    // + 5 = 65537 is streamed.
    const bool held = n + 5 <= 65536;
    File r;
    ASSERT_EQ(r.OpenVersioned(path.c_str(), File::READING, 7), 7u) << n;
    EXPECT_EQ(r.GetSize(), static_cast<int32_t>(n));
    std::vector<uint8_t> part(100);
    ASSERT_TRUE(r.Read(part.data(), 100));
    EXPECT_TRUE(std::equal(part.begin(), part.end(), data.begin()));
    EXPECT_EQ(r.Tell(), 100);
    EXPECT_EQ(r.GetRemaining(), static_cast<int64_t>(n) - 100);
    // Starts at -1 so that the 0 expected from a streamed file must have been written by View.
    int64_t viewed = -1;
    const uint8_t* view = r.View(viewed);
    EXPECT_EQ(view != nullptr, held) << n;
    if (view) {
      EXPECT_EQ(viewed, static_cast<int64_t>(n) - 100);
      EXPECT_EQ(view[0], data[100]);
      EXPECT_TRUE(r.Skip(50));
      // `viewed` was taken before the skip of 50, so it is 50 more than what is left. The refused
      // skip must not move the position, which stays at 100 + 50.
      EXPECT_FALSE(r.Skip(viewed)) << "beyond the end";
      EXPECT_EQ(r.Tell(), 150);
    } else {
      EXPECT_EQ(viewed, 0);
      EXPECT_FALSE(r.Skip(1));
    }
    r.Seek(static_cast<int32_t>(n) - 10);
    EXPECT_EQ(r.Tell(), static_cast<int32_t>(n) - 10);
    EXPECT_EQ(r.GetRemaining(), 10);
    ASSERT_TRUE(r.Read(part.data(), 10));
    EXPECT_EQ(part[9], data[n - 1]);
    EXPECT_FALSE(r.Read(part.data(), 1)) << "at the end";
    r.Seek(static_cast<int32_t>(n) - 3);
    // Three bytes are left and four are wanted. The read fails but still uses up the rest, unlike
    // a compressed read, which leaves the position alone when it fails.
    EXPECT_FALSE(r.Read(part.data(), 4)) << "across the end";
    EXPECT_EQ(r.GetRemaining(), 0);
    // Seeking beyond the end is allowed; the remainder is then 0 and not negative, and Seek(0)
    // makes the file readable again.
    r.Seek(static_cast<int32_t>(n) + 100);
    EXPECT_EQ(r.GetRemaining(), 0);
    EXPECT_FALSE(r.Read(part.data(), 1)) << "past the end";
    r.Seek(0);
    ASSERT_TRUE(r.Read(part.data(), 1));
    EXPECT_EQ(part[0], data[0]);
  }
}

// A folder is no file: opening it for reading fails without a message.
TEST(File, FolderIsNotOpenedForReading) {
  ScratchDir dir;
  testutil::TraceCapture trace;
  File f;
  EXPECT_FALSE(f.Open(dir.path().string().c_str(), File::READING));
  EXPECT_EQ(f.OpenVersioned(dir.path().string().c_str(), File::READING, 1), 0u);
  EXPECT_EQ(f.OpenVersioned(dir.path().string().c_str(), File::COMPRESSED_READING, 1), 0u);
  EXPECT_EQ(trace.Count(), 0u) << trace.All();
}

TEST(File, EmptyCompressedPayload) {
  ScratchDir dir;
  const std::string path = dir / "e.bin";
  File w;
  ASSERT_EQ(w.OpenVersioned(path.c_str(), File::COMPRESSED_WRITING, 7), 7u);
  ASSERT_TRUE(w.CloseComplete(1));
  // The eight bytes are two of zlib header, two of an empty deflate block and four of checksum.
  EXPECT_EQ(ReadBytes(path).size(), 5u + 8u);  // header + empty zlib stream
  File r;
  ASSERT_EQ(r.OpenVersioned(path.c_str(), File::COMPRESSED_READING, 7), 7u);
  EXPECT_EQ(r.GetBytesLeft(), 0);
  uint8_t b;
  EXPECT_FALSE(r.Read(&b, 1));
  // Asking for nothing succeeds even at the end, where asking for one byte fails.
  EXPECT_TRUE(r.Read(&b, 0));
}

TEST(File, ReadNeverCopiesPastTheInflatedData) {
  ScratchDir dir;
  const std::string path = dir / "r.bin";
  {
    File w;
    ASSERT_TRUE(w.Open(path.c_str(), File::COMPRESSED_WRITING));
    ASSERT_TRUE(w.Write("0123456789", 10));
    ASSERT_TRUE(w.CloseComplete(1));
  }
  File r;
  ASSERT_TRUE(r.Open(path.c_str(), File::COMPRESSED_READING));
  char buf[16] = {};
  ASSERT_TRUE(r.Read(buf, 4));
  // Overwrites the '0' just read. A partial copy by the next read would put '4' here, so a
  // surviving 'x' shows that nothing was copied.
  buf[0] = 'x';
  testutil::TraceCapture trace;
  EXPECT_FALSE(r.Read(buf, 7));  // one more than left
  EXPECT_TRUE(trace.Contains("File COMPRESSED_READING DataStorage to small"));
  EXPECT_EQ(buf[0], 'x') << "a failed read copies nothing";
  // The failed read takes nothing away either: 10 - 4 = 6 bytes stay, and the last read gets them
  // all.
  EXPECT_EQ(r.GetBytesLeft(), 6);
  EXPECT_FALSE(r.Read(buf, -1));
  ASSERT_TRUE(r.Read(buf, 6));
  EXPECT_EQ(std::string(buf, 6), "456789");
}

TEST(File, DamagedCompressedFilesFail) {
  ScratchDir dir;
  std::vector<uint8_t> data = SampleBytes(50000);
  const std::string good = dir / "good.bin";
  {
    File w;
    ASSERT_EQ(w.OpenVersioned(good.c_str(), File::COMPRESSED_WRITING, 3), 3u);
    ASSERT_TRUE(w.Write(data.data(), static_cast<int32_t>(data.size())));
    ASSERT_TRUE(w.CloseComplete(1));
  }
  std::vector<uint8_t> bytes = ReadBytes(good);

  struct Damage {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> truncated(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2));
  std::vector<uint8_t> corrupt = bytes;
  // Flips bits in twenty bytes of the compressed data, clear of the five header bytes, so version
  // and flag stay valid.
  for (size_t i = 40; i < 60; ++i) corrupt[i] ^= 0x5A;
  std::vector<uint8_t> badChecksum = bytes;
  // The file ends with the stream's checksum, so here the data itself is whole and only the final
  // comparison can fail.
  badChecksum.back() ^= 1;
  std::vector<uint8_t> headerOnly(bytes.begin(), bytes.begin() + 3);
  for (const Damage& d : {Damage{"truncated", truncated}, Damage{"corrupt", corrupt},
                          Damage{"checksum", badChecksum}, Damage{"short header", headerOnly}}) {
    const std::string path = dir / "bad.bin";
    testutil::WriteBytes(path, d.bytes);
    File r;
    testutil::TraceCapture trace;
    // The damage must show at open, not at the first Read, which means the stream is inflated and
    // verified there. Each refusal logs exactly one message.
    EXPECT_EQ(r.OpenVersioned(path.c_str(), File::COMPRESSED_READING, 3), 0u) << d.name;
    EXPECT_EQ(trace.Count(), 1u) << d.name;
    // Leaves out the three-byte case, which has nothing left once the header is dropped.
    if (d.bytes.size() > 5) {
      // The same stream without the header, opened headerless.
      testutil::WriteBytes(path, d.bytes.data() + 5, d.bytes.size() - 5);
      EXPECT_FALSE(r.Open(path.c_str(), File::COMPRESSED_READING)) << d.name;
    }
  }
}

TEST(File, OperationsOutsideTheirMode) {
  ScratchDir dir;
  const std::string path = dir / "m.txt";
  File f;
  char buf[4];
  // A File that was never opened must refuse reads and writes.
  EXPECT_FALSE(f.Read(buf, 1));
  EXPECT_FALSE(f.Write("a", 1));
  EXPECT_FALSE(f.Open(path.c_str(), File::READING)) << "missing file";
  EXPECT_FALSE(f.Open(path.c_str(), 6));
  EXPECT_EQ(f.OpenVersioned(path.c_str(), File::READING, 1), 0u);

  for (uint32_t mode :
       {uint32_t(File::WRITING), uint32_t(File::APPENDING), uint32_t(File::COMPRESSED_WRITING)}) {
    ASSERT_TRUE(f.Open(path.c_str(), mode));
    EXPECT_FALSE(f.Read(buf, 1)) << mode;
    EXPECT_FALSE(f.Write(buf, -1)) << mode;
    // The same File is opened in the next mode, and after the last round the path is rewritten
    // from outside.
    f.Close();
  }
  // Replaces what the compressed writer left, so that ReadAll can be compared with known text.
  testutil::WriteText(path, "text");
  for (uint32_t mode : {uint32_t(File::READING)}) {
    ASSERT_TRUE(f.Open(path.c_str(), mode));
    EXPECT_FALSE(f.Write("a", 1));
    base::String all;
    ASSERT_TRUE(f.ReadAll(all));
    EXPECT_STREQ(all.CStr(), "text");
  }
  testutil::WriteText(path, "");
  ASSERT_TRUE(f.Open(path.c_str(), File::READING));
  base::String all;
  // The open succeeds but ReadAll reports failure, so a caller cannot tell an empty file from a
  // read error by this result alone.
  EXPECT_FALSE(f.ReadAll(all)) << "empty file";
}

}  // namespace

namespace {

// Game data written on Windows names files in any case and with "\".
TEST(File, OpensThroughTheCaseInsensitiveResolver) {
  ScratchDir dir;
  testutil::WriteText(dir / "scenes/demo/ProjectFile.xml", "<x/>");
  File f;
  ASSERT_TRUE(f.Open((dir.path().string() + "/Scenes\\Demo\\PROJECTFILE.XML").c_str(), File::READING));
  // The four bytes of "<x/>" show that the differently spelt path led to the file written above.
  EXPECT_EQ(f.GetSize(), 4);
}

}  // namespace

}  // namespace file_test
