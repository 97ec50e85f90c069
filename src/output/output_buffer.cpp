// The writing pass's output buffer. A block write that fails is never reported from here: the
// file keeps what reached it, nothing more is written, and the run driver goes back to the last
// record whose bytes are all in the file and counts from there the records that reached it whole.
//
// What the pass hands over goes into a queue of writes, in output order: ranges of the block being
// gathered, and stretches that stay in a helper's stripe buffer. One job on the writer's slot
// writes the queue from its front and goes on as long as the pass keeps it filled, so that the
// writer does not wait for the pass between two writes; it ends when it finds the queue empty, and
// the next hand-over starts it again. The pass waits for the writer only for a buffer it needs
// back (awaitBackgroundProgress, which the job's reports end). On two processors the pass also
// gives the job a stripe to format at a time, which it does when it finds no write to do. The
// queue's counts are atomic: the pass and the job read them while the other changes them.
#include "output/output_buffer.h"

#include <atomic>
#include <cstring>

namespace kolvo {

OutputBufferState outputBufferState;
unsigned char outputBuffers[outputBlockCount][outputBufferSize + outputBufferSlack];
uint64_t bytesWrittenInPlace = 0;

namespace {

OutputBufferState& state = outputBufferState;
int ringLength = 2;  // blocks of the ring this pass uses

constexpr int writerSlot = 0;
constexpr uint32_t queueLength = 64;

struct QueuedWrite {
  FileHandle file = noFile;
  const unsigned char* bytes = nullptr;
  uint32_t length = 0;
};

// Counts are of writes since the program started and wrap around; only their differences are used.
struct WriteQueue {
  QueuedWrite writes[queueLength];
  std::atomic<uint32_t> handedOver{0};  // writes the pass has put into the queue
  std::atomic<uint32_t> finished{0};    // writes the job has written, in order
  std::atomic<bool> failed{false};      // the write at finished failed; the job writes no more
  uint32_t kept = 0;                    // bytes of that write that stayed in the output
  int error = 0;                        // and its error number
  // No job is started, or the started one is ending: whoever clears it, the pass in a hand-over
  // or the ending job that finds another write after all, sees to the next write.
  std::atomic<bool> idle{true};
  // Work the pass gives the job for when it finds no write to do, one piece at a time: given and
  // done count the pieces since the program started.
  BackgroundJob work = nullptr;
  void* workArgument = nullptr;
  std::atomic<uint32_t> workGiven{0};
  std::atomic<uint32_t> workDone{0};
  // The pass's own: writes whose bytes are counted in state.written, and the count of writes
  // after the last range of each block.
  uint32_t counted = 0;
  uint32_t blockEnd[outputBlockCount] = {};
} queue;

// Whether count has come as far as target.
bool reached(uint32_t count, uint32_t target) {
  return static_cast<int32_t>(count - target) >= 0;
}

// The writer's job: the writes handed over, in order, and between them, when it finds none to do,
// the work the pass gave it. A failed write's error and the bytes of it that stayed are kept for
// the pass. After a failed write it writes no more, but still does the work given, which the pass
// may be waiting for.
void writeQueue(void*) {
  for (;;) {
    const uint32_t at = queue.finished.load(std::memory_order_relaxed);
    const bool failed = queue.failed.load(std::memory_order_relaxed);
    if (!failed && queue.handedOver.load() != at) {
      const QueuedWrite& write = queue.writes[at % queueLength];
      if (!writeFile(write.file, write.bytes, write.length)) {
        queue.error = lastError();
        queue.kept = keptByFailedWrite();
        queue.failed.store(true, std::memory_order_release);
      } else {
        queue.finished.store(at + 1, std::memory_order_release);
      }
      reportBackgroundProgress(writerSlot);
      continue;
    }
    const uint32_t given = queue.workGiven.load(std::memory_order_acquire);
    if (queue.workDone.load(std::memory_order_relaxed) != given) {
      queue.work(queue.workArgument);
      queue.workDone.store(given, std::memory_order_release);
      reportBackgroundProgress(writerSlot);
      continue;
    }
    // The mark is stored, and the counts then loaded, sequentially consistent, as the pass stores
    // the counts and then loads the mark: one of the two sides sees the other's store.
    queue.idle.store(true);
    // A write or work handed over meanwhile is this job's unless the pass has seen the idle mark
    // and starts the next job for it.
    const bool more =
        (!queue.failed.load() && queue.handedOver.load() != at) || queue.workGiven.load() != given;
    if (!more || !queue.idle.exchange(false)) break;
  }
}

// Notes the first failed write of the pass: the file holds inFile bytes of the output.
void noteFailure(uint64_t inFile, int error) {
  if (state.failed) return;
  state.failed = true;
  state.inFile = inFile;
  state.failureError = error;
}

// Counts the bytes of the writes finished by now as in the file; a failed write marks a replay as
// needed (its bytes, and those of every write after it, still count in outputLength()) and notes
// how much of the output reached the file.
void countFinished() {
  const uint32_t finished = queue.finished.load(std::memory_order_acquire);
  while (queue.counted != finished) {
    const uint32_t length = queue.writes[queue.counted % queueLength].length;
    state.written += length;
    state.inFlight -= length;
    ++queue.counted;
  }
  if (queue.failed.load(std::memory_order_acquire) && !state.replayNeeded) {
    state.replayNeeded = true;
    noteFailure(state.written + queue.kept, queue.error);
  }
}

// Waits until the writes before the target-th are written, or one of them failed. False when one
// failed: a replay is then needed.
bool awaitWrites(uint32_t target) {
  for (;;) {
    countFinished();
    if (state.replayNeeded) return false;
    if (reached(queue.counted, target)) return true;
    // A write not finished is the job's: it reports each one it finishes, and ends only once the
    // queue is written or a write failed.
    const uint32_t seen = backgroundProgress(writerSlot);
    if (reached(queue.finished.load(std::memory_order_acquire), target) ||
        queue.failed.load(std::memory_order_acquire))
      continue;
    awaitBackgroundProgress(writerSlot, seen);
  }
}

// Waits until every write handed over is written or one failed, and the job has ended: nothing
// reads the buffers or writes the file any more.
void awaitAllWrites() {
  awaitWrites(queue.handedOver.load(std::memory_order_relaxed));
  finishBackgroundJob(writerSlot);
  countFinished();
}

// Starts the job when none is running.
void wakeWriter() {
  if (queue.idle.load() && queue.idle.exchange(false)) {
    finishBackgroundJob(writerSlot);
    startBackgroundJob(writerSlot, writeQueue, nullptr);
  }
}

// Puts a write into the queue, and starts the job when none is running. Waits for room first; when
// a write has failed meanwhile the bytes are not written, but still count as output made.
void handOver(const unsigned char* bytes, uint32_t length) {
  const uint32_t at = queue.handedOver.load(std::memory_order_relaxed);
  if (!reached(queue.counted + queueLength, at + 1) && !awaitWrites(at + 1 - queueLength)) {
    state.inFlight += length;
    return;
  }
  queue.writes[at % queueLength] = {state.file, bytes, length};
  // Sequentially consistent, before wakeWriter's load of the idle mark (see giveWriterWork).
  queue.handedOver.store(at + 1);
  state.inFlight += length;
  ++state.handOvers;
  wakeWriter();
}

int gatherBlock() {
  return static_cast<int>((state.gather - outputBuffers[0]) /
                          (outputBufferSize + outputBufferSlack));
}

// Hands the bytes gathered since the last hand-over to the writer.
void handOverGathered() {
  if (state.used == state.handed) return;
  handOver(state.gather + state.handed, static_cast<uint32_t>(state.used - state.handed));
  state.handed = state.used;
  queue.blockEnd[gatherBlock()] = queue.handedOver.load(std::memory_order_relaxed);
}

// Starts the queue afresh after its writes are all done with: a failed write and the ones after
// it count as done, so that every buffer they held is free.
void clearQueue() {
  awaitAllWrites();
  const uint32_t all = queue.handedOver.load(std::memory_order_relaxed);
  queue.failed.store(false);
  queue.finished.store(all);
  queue.counted = all;
}

}  // namespace

void startBufferedOutput(FileHandle outputFile) {
  clearQueue();
  ringLength = processorCount() > 1 ? outputBlockCount : 2;
  state = OutputBufferState{};
  state.file = outputFile;
  state.gather = outputBuffers[0];
}

void pauseBufferedOutput() {
  awaitAllWrites();
  state.file = noFile;
}

bool flushOutputBuffer() {
  countFinished();
  if (state.replayNeeded) return false;
  if (state.used == 0) return true;
  handOverGathered();
  // The next block of the ring, once the writer is done with it.
  const int next = (gatherBlock() + 1) % ringLength;
  if (!awaitWrites(queue.blockEnd[next])) return false;
  state.gather = outputBuffers[next];
  state.used = 0;
  state.handed = 0;
  return true;
}

bool finishOutputWrites() {
  if (!flushOutputBuffer()) return false;
  awaitAllWrites();
  return !state.replayNeeded;
}

void writeInPlace(const unsigned char* bytes, uint32_t length) {
  countFinished();
  if (state.replayNeeded) return;
  handOverGathered();
  handOver(bytes, length);
  bytesWrittenInPlace += length;
}

uint32_t outputWriteTicket() {
  return queue.handedOver.load(std::memory_order_relaxed);
}

void awaitOutputTicket(uint32_t ticket) {
  // After a failed write the writer writes nothing more: the buffers are free all the same.
  awaitWrites(ticket);
}

void giveWriterWork(BackgroundJob work, void* argument) {
  awaitWriterWork();
  queue.work = work;
  queue.workArgument = argument;
  // Sequentially consistent, as the job's idle mark and its load of workGiven: a release store
  // may be passed by wakeWriter's load of the mark, and then the job ending meanwhile and the pass
  // can each miss the other's store, leaving the work to nobody.
  queue.workGiven.store(queue.workGiven.load(std::memory_order_relaxed) + 1);
  wakeWriter();
}

void awaitWriterWork() {
  const uint32_t given = queue.workGiven.load(std::memory_order_relaxed);
  for (;;) {
    if (queue.workDone.load(std::memory_order_acquire) == given) return;
    // Work not done is the job's: it reports when it is, and ends only after it.
    const uint32_t seen = backgroundProgress(writerSlot);
    if (queue.workDone.load(std::memory_order_acquire) == given) return;
    awaitBackgroundProgress(writerSlot, seen);
  }
}

void bufferBytesSlowly(const void* bytes, int32_t length) {
  if (state.replayNeeded) return;
  if (length > outputBufferSize - state.used && !flushOutputBuffer()) return;
  // No piece is longer than the buffer: fields hold at most 65,538 bytes.
  std::memcpy(state.gather + state.used, bytes, static_cast<std::size_t>(length));
  state.used += length;
}

void bufferFillSlowly(int32_t count, const unsigned char* pad) {
  while (count > 0 && !state.replayNeeded) {
    if (state.used == outputBufferSize && !flushOutputBuffer()) return;
    const int32_t room = outputBufferSize - state.used;
    const int32_t piece = count < room ? count : room;
    std::memset(state.gather + state.used, pad[0], static_cast<std::size_t>(piece));
    state.used += piece;
    count -= piece;
  }
}

bool flushBeforeReadFailure() {
  if (state.file == noFile) return true;
  return finishOutputWrites();
}

void outputAfterReadFailure() {
  state.file = noFile;
}

bool outputReplayNeeded() {
  return state.replayNeeded;
}

bool outputWriteFailed() {
  return state.failed;
}

uint64_t outputLength() {
  return state.written + state.inFlight + static_cast<uint64_t>(state.used - state.handed);
}

uint64_t outputWrittenLength() {
  countFinished();
  return state.failed ? state.inFile : state.written;
}

uint64_t outputHandOverCount() {
  return state.handOvers;
}

void resetOutputTo(uint64_t length) {
  clearQueue();
  state.used = 0;
  state.handed = 0;
  state.inFlight = 0;
  state.written = length;
  state.replayNeeded = false;
}

bool writeOutputPiece(FileHandle file, const void* bytes, uint32_t length) {
  const uint64_t end = state.written + length;
  if (state.failed) {
    if (end > state.inFile) return false;
    state.written = end;
    return true;
  }
  if (!writeFile(file, bytes, length)) {
    noteFailure(state.written + keptByFailedWrite(), lastError());
    state.written = state.inFile;
    return false;
  }
  state.written = end;
  return true;
}

}  // namespace kolvo
