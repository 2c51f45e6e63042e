/*
 * Tests the streams: TMemoryStream's position, seeking, short reads, overwriting, growing and
 * shrinking; LoadFromStream copying a whole source; TFileStream's round trip through a file and
 * errors that name the file and the reason; and refusing a FIFO when reading, reading and writing,
 * or creating.
 */
#include "platform/rtl/Streams.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(TMemoryStream, WriteSeekReadAndSize) {
    TMemoryStream s;
    s.WriteBuffer("hello", 5);
    EXPECT_EQ(s.Size(), 5);
    EXPECT_EQ(s.Position(), 5);
    // Seeking -3 from the end of 5 bytes lands at 2, which leaves 3 bytes, so the read of 8 below
    // returns only 3.
    EXPECT_EQ(s.Seek(-3, soFromEnd), 2);
    char buf[8] = {};
    EXPECT_EQ(s.Read(buf, 8), 3);
    EXPECT_STREQ(buf, "llo");
    EXPECT_EQ(s.Read(buf, 1), 0);
    s.SetPosition(1);
    s.WriteBuffer("EL", 2);
    EXPECT_EQ(AnsiString(static_cast<char*>(s.Memory()), 5), "hELlo");
    // Position 7 is past the 5 bytes, and writing one byte there makes the size 8.
    s.SetPosition(7);
    s.WriteBuffer("!", 1); // writing past the end grows the stream
    EXPECT_EQ(s.Size(), 8);
    s.SetSize(2);
    // Shrinking to 2 pulls the position back from 8 to 2, so ReadBuffer finds no byte and throws
    // where Read would return 0.
    EXPECT_EQ(s.Position(), 2);
    EXPECT_THROW(s.ReadBuffer(buf, 1), EReadError);
    s.Clear();
    EXPECT_EQ(s.Size(), 0);
}

TEST(TMemoryStream, LoadFromStreamRewindsCopiesAllAndLeavesSourceAtEnd) {
    TMemoryStream source, copy;
    source.WriteBuffer("datagram", 8);
    source.SetPosition(3);
    copy.WriteBuffer("old content", 11);
    // Although the source sits at 3, all 8 bytes are copied and replace the old 11.
    copy.LoadFromStream(&source);
    EXPECT_EQ(source.Position(), 8);
    EXPECT_EQ(copy.Size(), 8);
    EXPECT_EQ(copy.Position(), 0);
    EXPECT_EQ(AnsiString(static_cast<char*>(copy.Memory()), 8), "datagram");
}

TEST(TFileStream, RoundTripAndErrorsNameTheFile) {
    char path[] = "/tmp/nvstreamXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    TMemoryStream out;
    // The embedded zero shows that the size, not a terminator, bounds the data through the file.
    out.WriteBuffer("abc\0def", 7);
    out.SaveToFile(path);
    TMemoryStream in;
    in.LoadFromFile(path);
    EXPECT_EQ(in.Size(), 7);
    EXPECT_EQ(AnsiString(static_cast<char*>(in.Memory()), 7), AnsiString("abc\0def", 7));
    unlink(path);
    try {
        TFileStream missing(path, fmOpenRead);
        FAIL() << "opened a missing file";
    } catch (const EFOpenError& e) {
        EXPECT_NE(e.Message().find(path), AnsiString::npos);
        EXPECT_NE(e.Message().find("No such file"), AnsiString::npos);
    }
}

// A FIFO where a file is opened or created is refused, never waited on. The test holds the FIFO
// open for reading and writing itself, so that no open of it can wait.
TEST(TFileStream, AFifoIsRefusedAsAFileThatCannotBeOpened) {
    const TTempFolder base("nvstream");
    const AnsiString fifo = base.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const int holder = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    for (Word mode : {Word(fmOpenRead), Word(fmOpenReadWrite), Word(fmCreate)}) {
        SCOPED_TRACE(mode);
        try {
            TFileStream stream(fifo, mode);
            ADD_FAILURE() << "opened a FIFO";
        } catch (const EStreamError& e) {
            // Create mode reports create, and both open modes report open.
            EXPECT_EQ(e.Message(), "Cannot " + AnsiString(mode == fmCreate ? "create" : "open") +
                                       " file \"" + fifo + "\". Not a regular file");
        }
    }
    close(holder);
}

} // namespace
