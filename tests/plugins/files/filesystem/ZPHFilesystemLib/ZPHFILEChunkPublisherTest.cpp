// The chunked reader: chunks on demand, their order, and how a read ends.
#include "plugins/files/filesystem/ZPHFilesystemLib/ZPHFILEChunkPublisher.h"

#include <gtest/gtest.h>

#include "platform/foundation/FaultInjectingFileSystem.h"
#include "plugins/files/filesystem/ZPHFilesystemLib/ZPHFILEErrors.h"
#include "tests/plugins/files/filesystem/FilesystemTestSupport.h"

namespace {

// What one subscription saw: each chunk's bytes or text, then "finished" or
// "failed: <message>".
struct Recording {
    // Chunks and the end event, in arrival order.
    std::vector<std::string> seen;
    // Kept so the test can send demand to it and cancel it after attaching.
    DemandSubscription subscription;

    // Subscribes on demand: nothing arrives until the subscription is asked for values.
    void attach(const ZPHFILEChunkPublisher& publisher) {
        subscription = publisher.stream().subscribeOnDemand(
            [this](const ZPHFILEEncodingValueMapper& value) {
                // A value holds either bytes or text; bytes are copied into a string so both kinds
                // compare the same way.
                if (const auto* bytes = value.bytes()) seen.emplace_back(bytes->value.begin(), bytes->value.end());
                else seen.push_back(value.text()->value);
            },
            [this](const std::exception_ptr& error) { seen.push_back("failed: " + localizedDescription(error)); },
            [this] { seen.push_back("finished"); });
    }
};

using Seen = std::vector<std::string>;

class ChunkPublisherTest : public AppFoldersTest {
protected:
    // Writes the content and reads it to the end with unlimited demand. An offset of 0 and a
    // length of -1 mean the whole file.
    std::vector<std::string> read(const std::string& content, std::int64_t chunkSize, ZPHFILEEncoding encoding,
                                  std::int64_t offset = 0, std::int64_t length = -1) {
        put(documents() / "file", content);
        Recording recording;
        // The publisher is a temporary gone before the request, so these tests expect the
        // subscription to read on without it.
        recording.attach(ZPHFILEChunkPublisher(urlOf(documents() / "file"), chunkSize, encoding, offset, length));
        recording.subscription.request(Demand::unlimited());
        return recording.seen;
    }
};

const auto bytes = ZPHFILEEncoding::byteBuffer();
const auto utf8 = ZPHFILEEncoding::string(ZPHFILEStringEncoding::utf8);
const auto utf16 = ZPHFILEEncoding::string(ZPHFILEStringEncoding::utf16);

// Offset 3 and length 5 read "34567". A negative offset with length 0 reads the whole file. An
// offset past the end, an empty file, or a chunk size below 1 yields only "finished".
TEST_F(ChunkPublisherTest, ReadsTheRangeInChunksThenFinishes) {
    EXPECT_EQ(read("0123456789", 4, bytes), (Seen{"0123", "4567", "89", "finished"}));
    EXPECT_EQ(read("0123456789", 4, bytes, 3, 5), (Seen{"3456", "7", "finished"}));
    EXPECT_EQ(read("0123456789", 4, bytes, -5, 0), (Seen{"0123", "4567", "89", "finished"}));
    EXPECT_EQ(read("0123456789", 4, bytes, 20), (Seen{"finished"}));
    EXPECT_EQ(read("0123456789", 4, utf8), (Seen{"0123", "4567", "89", "finished"}));
    EXPECT_EQ(read("", 4, bytes), (Seen{"finished"}));
    EXPECT_EQ(read("0123456789", 0, bytes), (Seen{"finished"}));
    EXPECT_EQ(read("0123456789", -1, utf8), (Seen{"finished"}));
    // A chunk size beyond the file reads what there is, once.
    EXPECT_EQ(read("0123456789", std::numeric_limits<std::int64_t>::max(), bytes), (Seen{"0123456789", "finished"}));
}

TEST_F(ChunkPublisherTest, ACharacterSplitByAChunkGoesWithTheNextOne) {
    // "aé€" is 1 + 2 + 3 bytes: chunks of 2 end inside é and inside €.
    EXPECT_EQ(read("a\xC3\xA9\xE2\x82\xAC", 2, utf8), (Seen{"a", "\xC3\xA9", "\xE2\x82\xAC", "finished"}));
    // A chunk that completes no character sends nothing.
    EXPECT_EQ(read("\xE2\x82\xAC!", 1, utf8), (Seen{"\xE2\x82\xAC", "!", "finished"}));
    // The first chunk is the FF FE mark plus half of h, which completes no character; the next
    // three bytes complete h and i together.
    EXPECT_EQ(read(std::string("\xFF\xFEh\0i\0", 6), 3, utf16), (Seen{"hi", "finished"}));  // the mark, then h split
}

// Chunks before the bad byte, or before the unfinished character at the end, are delivered; then
// the stream fails and never sends "finished".
TEST_F(ChunkPublisherTest, InvalidOrUnfinishedTextFailsAfterTheChunksBeforeIt) {
    const std::string failed = "failed: Can't encode data using encoding .utf8.";
    EXPECT_EQ(read("abcd\xFF", 4, utf8), (Seen{"abcd", failed}));
    EXPECT_EQ(read("abcd\xE2\x82", 4, utf8), (Seen{"abcd", failed}));
}

// A demand of 1 yields one chunk. A demand of 5 yields the two chunks left and then the
// completion, after which further demand brings nothing.
TEST_F(ChunkPublisherTest, DeliversNoMoreThanTheDemand) {
    put(documents() / "file", "0123456789");
    Recording recording;
    recording.attach(ZPHFILEChunkPublisher(urlOf(documents() / "file"), 4, bytes, 0, -1));
    EXPECT_TRUE(recording.seen.empty());  // nothing until asked
    recording.subscription.request(Demand::max(1));
    EXPECT_EQ(recording.seen, (Seen{"0123"}));
    recording.subscription.request(Demand::max(5));
    EXPECT_EQ(recording.seen, (Seen{"0123", "4567", "89", "finished"}));
    recording.subscription.request(Demand::unlimited());  // after the end: nothing more
    EXPECT_EQ(recording.seen.size(), 4u);
}

// After cancel, new demand delivers nothing more.
TEST_F(ChunkPublisherTest, CancellingStopsTheRead) {
    put(documents() / "file", "0123456789");
    Recording recording;
    recording.attach(ZPHFILEChunkPublisher(urlOf(documents() / "file"), 4, bytes, 0, -1));
    recording.subscription.request(Demand::max(1));
    recording.subscription.cancel();
    recording.subscription.request(Demand::unlimited());
    EXPECT_EQ(recording.seen, (Seen{"0123"}));
}

// Each subscription opens and reads the file on its own, so both see the same chunks.
TEST_F(ChunkPublisherTest, EachSubscriberReadsTheFileItself) {
    put(documents() / "file", "0123");
    ZPHFILEChunkPublisher publisher(urlOf(documents() / "file"), 3, bytes, 0, -1);
    Recording first, second;
    first.attach(publisher);
    second.attach(publisher);
    first.subscription.request(Demand::unlimited());
    second.subscription.request(Demand::unlimited());
    EXPECT_EQ(first.seen, second.seen);
    EXPECT_EQ(first.seen, (Seen{"012", "3", "finished"}));
}

// The file is opened when a subscriber attaches, not when the publisher is built, so removing it
// in between fails the read.
TEST_F(ChunkPublisherTest, AFileGoneBeforeTheSubscriberAttachedCannotBeRead) {
    put(documents() / "file", "0123");
    ZPHFILEChunkPublisher publisher(urlOf(documents() / "file"), 3, bytes, 0, -1);
    std::filesystem::remove(documents() / "file");
    Recording recording;
    recording.attach(publisher);
    recording.subscription.request(Demand::unlimited());
    EXPECT_EQ(recording.seen, (Seen{"failed: Can't read file."}));
}

// The injected read fault lets the first chunk through, then ends the stream with the system's
// message for EIO.
TEST_F(ChunkPublisherTest, AFailedReadEndsTheStreamWithTheSystemError) {
    put(documents() / "file", "0123456789");
    auto faults = std::make_shared<FaultInjectingFileSystem>();
    faults->inject(FileFault(FileOperation::read, EIO, 2));
    Recording recording;
    recording.attach(ZPHFILEChunkPublisher(urlOf(documents() / "file"), 4, bytes, 0, -1, faults));
    recording.subscription.request(Demand::unlimited());
    EXPECT_EQ(recording.seen, (Seen{"0123", "failed: Input/output error"}));
}

}  // namespace
