// dsp.cpp: the Sound Blaster DSP model: reset line, write buffer, output queue and its status.
#include <algorithm>

#include "host/sim/models/models.h"

namespace talvorn::sim {
namespace {

// Offsets from the base port.
constexpr int DSP_RESET = 0x6;
constexpr int DSP_READ_DATA = 0xA;
constexpr int DSP_WRITE = 0xC;        // write: command or data; read: write-buffer status
constexpr int DSP_READ_STATUS = 0xE;  // read-buffer status
constexpr int DSP_LAST_OFFSET = 0xF;

constexpr uint8_t STATUS_BIT = 0x80;  // bit 7 of both status ports
constexpr uint8_t NOTHING = 0xFF;     // what an idle register of the range reads
constexpr uint8_t RESET_ARM_BIT = 0x01;

constexpr uint8_t CMD_VERSION = 0xE1;
constexpr uint8_t CMD_COPYRIGHT = 0xE3;
constexpr uint8_t COPYRIGHT_END = 0x00;  // the NUL behind the copyright text

// The reset line: a write with bit 0 set arms it, the next write of 0x00
// completes the reset.
enum class ResetLine { Idle, Armed };

// The write buffer: Busy for busy_reads_left_ more reads of the write-status
// port, then Ready until it accepts a byte.
enum class WriteBuffer { Busy, Ready };

// The output queue as the read-status port shows it: Empty; Hidden while the
// head byte waits out its read_wait_reads status reads; Visible.
enum class OutputQueue { Empty, Hidden, Visible };

class DspModel final : public ByteDevice {
public:
    explicit DspModel(const DspConfig& config) : config_(config) {
        EnterBusy();
        queue_.reserve(QueueRoom(config_));
    }

    bool Claims(uint16_t port) const override {
        int offset = static_cast<int>(port) - config_.base;
        return offset >= 0 && offset <= DSP_LAST_OFFSET;
    }

protected:
    uint8_t ReadByte(uint16_t port) override {
        switch (port - config_.base) {
            case DSP_READ_DATA: return TakeByte();
            case DSP_WRITE: return PollWriteStatus();
            case DSP_READ_STATUS: return PollReadStatus();
            default: return NOTHING;  // the reset port and the unused offsets
        }
    }

    void WriteByte(uint16_t port, uint8_t value) override {
        switch (port - config_.base) {
            case DSP_RESET: WriteReset(value); break;
            case DSP_WRITE: WriteCommand(value); break;
            default: break;
        }
    }

private:
    void WriteReset(uint8_t value) {
        if (value & RESET_ARM_BIT) {
            reset_ = ResetLine::Armed;
        } else if (value == 0x00 && reset_ == ResetLine::Armed) {
            // A reset restarts the DSP as at power-on: it aborts the command
            // in progress (the write buffer waits its busy reads afresh,
            // however many a caller that stopped polling left) and throws
            // away whatever the DSP still had to say before it answers: a
            // leftover byte ahead of the reply would fail detection. The
            // count of version commands is not the DSP's state but the
            // machine file's script of its answers, counted since the host
            // started, so a reset does not rewind it.
            reset_ = ResetLine::Idle;
            EnterBusy();
            queue_.clear();
            head_ = 0;
            queue_state_ = OutputQueue::Empty;
            Queue(&config_.reset_reply, 1);
        }
    }

    uint8_t PollWriteStatus() {
        uint8_t low = config_.write_status_low_bits & ~STATUS_BIT;  // bit 7 is the model's
        if (write_ == WriteBuffer::Ready) return low;
        if (--busy_reads_left_ == 0) write_ = WriteBuffer::Ready;
        return STATUS_BIT | low;
    }

    void WriteCommand(uint8_t value) {
        if (write_ == WriteBuffer::Busy) return;  // the DSP was not listening
        EnterBusy();                              // the next byte waits again
        if (value == CMD_VERSION) {
            AnswerVersion();
        } else if (value == CMD_COPYRIGHT) {
            Queue(reinterpret_cast<const uint8_t*>(config_.copyright.data()), config_.copyright.size());
            if (config_.copyright_nul) Queue(&COPYRIGHT_END, 1);
        }
        // Every other byte is accepted and ignored.
    }

    void AnswerVersion() {
        const auto& answers = config_.version_answers;
        if (answers.empty()) return;
        size_t n = versions_asked_ < answers.size() ? versions_asked_ : answers.size() - 1;
        ++versions_asked_;
        Queue(answers[n].data(), answers[n].size());  // an empty answer queues nothing
    }

    uint8_t PollReadStatus() {
        uint8_t low = config_.read_status_low_bits & ~STATUS_BIT;
        switch (queue_state_) {
            case OutputQueue::Empty: return low;
            case OutputQueue::Hidden:
                if (--head_wait_left_ == 0) queue_state_ = OutputQueue::Visible;
                return low;
            case OutputQueue::Visible: return STATUS_BIT | low;
        }
        return low;
    }

    uint8_t TakeByte() {
        if (queue_state_ == OutputQueue::Empty) return NOTHING;
        uint8_t byte = queue_[head_++];
        if (head_ == queue_.size()) {
            queue_.clear();  // keeps its room
            head_ = 0;
            queue_state_ = OutputQueue::Empty;
        } else {
            HeadArrived();
        }
        return byte;
    }

    void Queue(const uint8_t* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            queue_.push_back(bytes[i]);
            if (queue_state_ == OutputQueue::Empty) HeadArrived();
        }
    }

    // Room for the longest answer a few times over, reserved up front, so
    // that answering during a detection allocates nothing (a queue that is
    // never read from may still grow past it).
    static size_t QueueRoom(const DspConfig& config) {
        size_t longest = config.copyright.size() + 1;
        for (const auto& answer : config.version_answers) longest = std::max(longest, answer.size());
        return 4 * longest + 16;
    }

    // The wait of each byte starts when it reaches the head of the queue.
    void HeadArrived() {
        head_wait_left_ = config_.read_wait_reads;
        queue_state_ = head_wait_left_ ? OutputQueue::Hidden : OutputQueue::Visible;
    }

    void EnterBusy() {
        busy_reads_left_ = config_.write_busy_reads;
        write_ = busy_reads_left_ ? WriteBuffer::Busy : WriteBuffer::Ready;
    }

    DspConfig config_;
    ResetLine reset_ = ResetLine::Idle;
    WriteBuffer write_ = WriteBuffer::Ready;
    uint32_t busy_reads_left_ = 0;
    OutputQueue queue_state_ = OutputQueue::Empty;
    uint32_t head_wait_left_ = 0;
    std::vector<uint8_t> queue_;  // the bytes from head_ on are still to be read
    size_t head_ = 0;
    size_t versions_asked_ = 0;  // version commands since the host started
};

}  // namespace

std::unique_ptr<PortDevice> MakeDspModel(const DspConfig& config) { return std::make_unique<DspModel>(config); }

}  // namespace talvorn::sim
