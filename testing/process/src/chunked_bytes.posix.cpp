#include "chunked_bytes.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

namespace process::detail {
namespace {

// Most children write a few lines, so the first chunk is small; later ones
// grow to a size that keeps the number of chunks and mappings low while
// bounding what stays mapped beyond the bytes themselves.
constexpr std::size_t first_chunk_size = std::size_t{64} * 1024;
constexpr std::size_t largest_chunk_size = std::size_t{4} * 1024 * 1024;
constexpr std::size_t huge_page_size = std::size_t{2} * 1024 * 1024;

// Asks for huge pages under a large block about to be filled: touching fresh
// memory a 4 KiB page at a time costs more than the copying itself (on a
// virtual machine, many times more). Only advice: where the system declines,
// nothing changes.
void prefer_huge_pages(char* data, std::size_t length) {
  if (length < huge_page_size) return;
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t to_page_start = (page - reinterpret_cast<std::uintptr_t>(data) % page) % page;
  if (to_page_start < length) ::madvise(data + to_page_start, length - to_page_start, MADV_HUGEPAGE);
}

}  // namespace

ChunkedBytes::ChunkedBytes(ChunkedBytes&& other) noexcept
    : chunks_(std::move(other.chunks_)), last_used_(std::exchange(other.last_used_, 0)) {
  other.chunks_.clear();
}

ChunkedBytes::~ChunkedBytes() { clear(); }

std::span<char> ChunkedBytes::room() {
  if (chunks_.empty() || last_used_ == chunks_.back().capacity) {
    const std::size_t capacity =
        chunks_.empty() ? first_chunk_size : std::min(chunks_.back().capacity * 2, largest_chunk_size);
    chunks_.reserve(chunks_.size() + 1);  // so push_back below cannot throw and leak the mapping
    void* data = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) throw std::bad_alloc();
    prefer_huge_pages(static_cast<char*>(data), capacity);
    chunks_.push_back(Chunk{static_cast<char*>(data), capacity});
    last_used_ = 0;
  }
  Chunk& last = chunks_.back();
  return {last.data + last_used_, last.capacity - last_used_};
}

std::size_t ChunkedBytes::size() const {
  std::size_t total = 0;
  for (const Chunk& chunk : chunks_) total += chunk.capacity;
  return chunks_.empty() ? 0 : total - (chunks_.back().capacity - last_used_);
}

std::string ChunkedBytes::take() {
  std::string bytes;
  // reserve() asks for exactly this much; a large block is mapped fresh, so
  // its pages are only taken up as the copies below reach them.
  bytes.reserve(size());
  prefer_huge_pages(bytes.data(), bytes.capacity());
  for (std::size_t i = 0; i < chunks_.size(); ++i) {
    const std::size_t used = i + 1 == chunks_.size() ? last_used_ : chunks_[i].capacity;
    bytes.append(chunks_[i].data, used);
    release(chunks_[i]);
  }
  chunks_.clear();
  last_used_ = 0;
  return bytes;
}

void ChunkedBytes::clear() {
  for (Chunk& chunk : chunks_) release(chunk);
  chunks_.clear();
  last_used_ = 0;
}

void ChunkedBytes::release(Chunk& chunk) {
  if (chunk.data != nullptr) ::munmap(chunk.data, chunk.capacity);
  chunk.data = nullptr;
}

}  // namespace process::detail
