// Bytes in arrival order, consumed from the front: the serial layer's input buffers and
// output queues.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rs232 {

class ByteFifo {
  public:
    size_t size() const { return bytes_.size() - head_; }
    bool empty() const { return size() == 0; }
    const uint8_t* data() const { return bytes_.data() + head_; }
    void append(const uint8_t* p, size_t n) { bytes_.insert(bytes_.end(), p, p + n); }
    void consume(size_t n) {
        head_ += n;
        if (head_ == bytes_.size()) {
            clear();
        } else if (head_ >= 16384 && head_ * 2 >= bytes_.size()) {
            bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<ptrdiff_t>(head_));
            head_ = 0;
        }
    }
    void clear() {
        bytes_.clear();
        head_ = 0;
    }

  private:
    std::vector<uint8_t> bytes_;
    size_t head_ = 0;
};

} // namespace rs232
