// Bytes of unknown total size, kept in chunks of memory mapped for them
// alone, so that growing never copies and freeing returns the memory to the
// system at once.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace process::detail {

class ChunkedBytes {
 public:
  ChunkedBytes() = default;
  ChunkedBytes(ChunkedBytes&& other) noexcept;
  ChunkedBytes& operator=(ChunkedBytes&&) = delete;
  ChunkedBytes(const ChunkedBytes&) = delete;
  ChunkedBytes& operator=(const ChunkedBytes&) = delete;
  ~ChunkedBytes();

  // Room for the next bytes, at least one; fill a prefix of it, then commit().
  // Throws std::bad_alloc when no memory can be mapped.
  std::span<char> room();
  void commit(std::size_t count) { last_used_ += count; }

  std::size_t size() const;
  // All the bytes in one string of exactly their size; each chunk is
  // unmapped as soon as it is copied, so the two together never need much
  // more than the bytes themselves. Leaves this empty.
  std::string take();
  void clear();

 private:
  struct Chunk {
    char* data;
    std::size_t capacity;
  };
  void release(Chunk& chunk);

  std::vector<Chunk> chunks_;
  std::size_t last_used_ = 0;  // bytes filled in chunks_.back()
};

}  // namespace process::detail
