// The blocks of a syntax tree's arena.
#include <algorithm>
#include <cstdlib>
#include <new>
#include <ostream>

#include "korvel/tree_list.hpp"

namespace korvel {

TreeArena::TreeArena(std::size_t first_block)
    : next_block_size_(std::clamp(first_block, kMinBlock, kMaxBlock)) {}

TreeArena::~TreeArena() {
  for (auto owned = owned_.rbegin(); owned != owned_.rend(); ++owned) owned->destroy(owned->node);
  for (void* block : blocks_) std::free(block);
}

void* TreeArena::allocate_in_new_block(std::size_t bytes) {
  // A request larger than a block gets a block of its own size.
  const std::size_t size = std::max(next_block_size_, bytes);
  blocks_.reserve(blocks_.size() + 1);
  void* block = std::malloc(size);
  if (block == nullptr) throw std::bad_alloc();
  blocks_.push_back(block);
  reserved_ += size;
  block_ = static_cast<char*>(block);
  size_ = size;
  used_ = bytes;
  // A tree larger than the first guess takes further blocks of growing size.
  next_block_size_ = std::min(next_block_size_ * 2, kMaxBlock);
  return block;
}

std::ostream& operator<<(std::ostream& out, const TreeText& text) {
  return out << text.view();
}

}  // namespace korvel
