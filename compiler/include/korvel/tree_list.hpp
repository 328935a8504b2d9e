// The lists of a syntax tree's models: their fields, attributes, arguments and array values.
//
// A parsed schema holds tens of thousands of these small lists per megabyte of text. Taken one by
// one from the heap, their allocation was a quarter of the parse and their release most of the
// cost of freeing a tree. The parser takes them instead from an arena that the tree owns
// (`Schema::arenas`): each allocation is a step of a pointer, the lists of a tree lie one after
// the other in the order the tree is read, and the whole is given back at once with the tree.
//
// A list made anywhere else (a literal, or a copy of a list, which may outlive the tree it was
// copied from) takes the heap, as a std::vector does; so does one whose arena was never set.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace korvel {

// Hands out memory in order from large blocks and frees nothing before it is destroyed. Used
// only by the parser that fills it; a finished tree allocates nothing.
class TreeArena {
 public:
  // The first block is `first_block` bytes, within the limits below.
  explicit TreeArena(std::size_t first_block);
  TreeArena(const TreeArena&) = delete;
  TreeArena& operator=(const TreeArena&) = delete;
  ~TreeArena();

  // `alignment` is a power of two no larger than that of std::max_align_t.
  void* allocate(std::size_t bytes, std::size_t alignment) {
    const std::size_t at = (used_ + alignment - 1) & ~(alignment - 1);
    if (at > size_ || bytes > size_ - at) [[unlikely]] {
      return allocate_in_new_block(bytes);
    }
    used_ = at + bytes;
    return block_ + at;
  }

  // Blocks stay well below the C library's mmap threshold, so they come from the heap's free
  // memory instead of pages the system must fault in afresh for every tree, and a few megabytes
  // of free heap are enough for the next one.
  static constexpr std::size_t kMinBlock = 4096;
  static constexpr std::size_t kMaxBlock = std::size_t{4} << 20;

 private:
  void* allocate_in_new_block(std::size_t bytes);

  char* block_ = nullptr;  // the block being filled
  std::size_t used_ = 0;
  std::size_t size_ = 0;
  std::size_t next_block_size_;
  std::vector<void*> blocks_;
};

template <class T>
class TreeAllocator {
 public:
  using value_type = T;
  // An empty list given an arena's allocator by assignment keeps it: that is how the parser
  // sets the arena of the lists inside a record it has just added to a list.
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  using propagate_on_container_copy_assignment = std::false_type;
  using is_always_equal = std::false_type;

  TreeAllocator() noexcept = default;
  explicit TreeAllocator(TreeArena* arena) noexcept : arena_(arena) {}
  template <class U>
  TreeAllocator(const TreeAllocator<U>& other) noexcept : arena_(other.arena()) {}

  T* allocate(std::size_t count) {
    if (arena_ == nullptr) return std::allocator<T>().allocate(count);
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    static_assert(alignof(T) <= alignof(std::max_align_t));
    return static_cast<T*>(arena_->allocate(count * sizeof(T), alignof(T)));
  }

  // Memory of an arena goes back with the arena.
  void deallocate(T* pointer, std::size_t count) noexcept {
    if (arena_ == nullptr) std::allocator<T>().deallocate(pointer, count);
  }

  // A copy takes the heap, so it does not depend on the tree it was copied from.
  TreeAllocator select_on_container_copy_construction() const noexcept { return {}; }

  TreeArena* arena() const noexcept { return arena_; }

  friend bool operator==(const TreeAllocator& a, const TreeAllocator& b) noexcept {
    return a.arena_ == b.arena_;
  }

 private:
  TreeArena* arena_ = nullptr;
};

template <class T>
using TreeList = std::vector<T, TreeAllocator<T>>;

// Empties `list` and gives it the arena's memory (the heap's without an arena), with room for
// `count` elements.
template <class T>
void start_tree_list(TreeList<T>& list, TreeArena* arena, std::size_t count) {
  list = TreeList<T>(TreeAllocator<T>(arena));
  list.reserve(count);
}

}  // namespace korvel
