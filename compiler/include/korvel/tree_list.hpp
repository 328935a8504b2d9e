// The memory of a syntax tree's models: the lists of their fields, attributes, arguments and
// array values, and the texts of their names and values.
//
// A parsed schema holds tens of thousands of these small lists and texts per megabyte of text.
// The parser takes them from an arena that the tree owns (`Schema::arenas`): each allocation is
// a step of a pointer, the lists of a tree lie one after the other in the order the tree is read,
// and the whole is given back at once with the tree. The records of a model own nothing beyond
// their arena, so freeing a tree never walks its models, and a record is a few words: a list is
// a pointer and two counts, a text sixteen bytes (see TreeText).
//
// A list or text of a tree is valid for as long as one of the trees holding its arena lives.
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace korvel {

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

  // A T built in the arena from `args`, which lives as long as the arena: one that owns memory
  // of its own (a config block, an import) is destroyed with the arena.
  template <class T, class... Args>
  T* make(Args&&... args) {
    // Room first, so that recording the node cannot fail once it is built.
    if constexpr (!std::is_trivially_destructible_v<T>) {
      if (owned_.size() == owned_.capacity())
        owned_.reserve(std::max<std::size_t>(4, 2 * owned_.size()));
    }
    T* made = new (allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
    if constexpr (!std::is_trivially_destructible_v<T>) {
      owned_.push_back(Owned{made, [](void* node) { static_cast<T*>(node)->~T(); }});
    }
    return made;
  }

  // A copy of `text` that lives as long as the arena.
  std::string_view keep(std::string_view text) {
    if (text.empty()) return {};
    char* copy = static_cast<char*>(allocate(text.size(), 1));
    std::memcpy(copy, text.data(), text.size());
    return {copy, text.size()};
  }

  // The bytes of all blocks taken so far.
  std::size_t reserved() const { return reserved_; }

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
  std::size_t reserved_ = 0;
  std::vector<void*> blocks_;
  // What make() built that must be destroyed, in the order it was built.
  struct Owned {
    void* node;
    void (*destroy)(void*);
  };
  std::vector<Owned> owned_;
};

// A node of a tree kept in its arena rather than in the record or list that holds it, for the
// few kinds of node that own memory of their own: the record holding it then owns nothing, and
// a list of such records is let go without reading them. Copies view the same node; equal by
// the nodes' contents.
template <class T>
class TreeBox {
 public:
  explicit TreeBox(T* node) : node_(node) {}

  T& operator*() { return *node_; }
  const T& operator*() const { return *node_; }
  T* operator->() { return node_; }
  const T* operator->() const { return node_; }

  friend bool operator==(const TreeBox& a, const TreeBox& b) { return *a.node_ == *b.node_; }

 private:
  T* node_;
};

// A text of a tree's record: up to 15 bytes stored in place, where nearly every name of a schema
// fits and is read with its record, a longer one viewed in the tree's arena. Sixteen bytes,
// copied as bytes and never freed on its own. A view of a text stored in place is valid while its
// record stays where it is.
class alignas(8) TreeText {
 public:
  static constexpr std::size_t kInPlace = 15;

  TreeText() = default;
  // A copy of `text`, in place or in `arena`.
  TreeText(TreeArena& arena, std::string_view text) {
    if (text.size() <= kInPlace) {
      if (!text.empty()) std::memcpy(bytes_, text.data(), text.size());
      tag_ = static_cast<unsigned char>(text.size());
      return;
    }
    const std::string_view kept = arena.keep(text);
    const char* data = kept.data();
    const auto size = static_cast<std::uint32_t>(kept.size());
    std::memcpy(bytes_, &data, sizeof data);
    std::memcpy(bytes_ + sizeof data, &size, sizeof size);
    tag_ = kInArena;
  }

  std::string_view view() const {
    if (tag_ != kInArena) [[likely]] {
      return {bytes_, tag_};
    }
    const char* data;
    std::uint32_t size;
    std::memcpy(&data, bytes_, sizeof data);
    std::memcpy(&size, bytes_ + sizeof data, sizeof size);
    return {data, size};
  }
  operator std::string_view() const { return view(); }

  std::size_t size() const { return view().size(); }
  bool empty() const { return tag_ == 0; }

  friend bool operator==(const TreeText& a, const TreeText& b) { return a.view() == b.view(); }
  friend bool operator==(const TreeText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const TreeText& a, const char* b) { return a.view() == b; }
  friend auto operator<=>(const TreeText& a, const TreeText& b) { return a.view() <=> b.view(); }

 private:
  static constexpr unsigned char kInArena = 0xFF;

  char bytes_[kInPlace] = {};
  unsigned char tag_ = 0;  // the size of a text in place, or kInArena
};
static_assert(sizeof(TreeText) == 16);

std::ostream& operator<<(std::ostream& out, const TreeText& text);

// A list of records in an arena. Its room is set once, at the size the parser counted, and
// grows (in the same arena) only if more records come.
template <class T>
class TreeList {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using pointer = T*;
  using const_pointer = const T*;
  using iterator = T*;
  using const_iterator = const T*;

  TreeList() = default;

  // An empty list with room for `count` records from `arena`.
  TreeList(TreeArena& arena, std::size_t count) {
    if (count != 0) reserve_in(arena, count);
  }

  T* data() { return data_; }
  const T* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& operator[](std::size_t at) { return data_[at]; }
  const T& operator[](std::size_t at) const { return data_[at]; }
  T& front() { return data_[0]; }
  const T& front() const { return data_[0]; }
  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }

  // A new record at the end, value-initialized.
  T& emplace_back(TreeArena& arena) {
    static_assert(std::is_trivially_destructible_v<T> && std::is_trivially_copyable_v<T>,
                  "a tree's records own nothing beyond their arena");
    if (size_ == capacity_) [[unlikely]] {
      reserve_in(arena, std::max<std::size_t>(4, 2 * std::size_t{capacity_}));
    }
    return *new (data_ + size_++) T();
  }

  friend bool operator==(const TreeList& a, const TreeList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  void reserve_in(TreeArena& arena, std::size_t count) {
    static_assert(alignof(T) <= alignof(std::max_align_t));
    if (count > UINT32_MAX) throw std::bad_array_new_length();
    T* room = static_cast<T*>(arena.allocate(count * sizeof(T), alignof(T)));
    if (size_ != 0) std::memcpy(static_cast<void*>(room), data_, size_ * sizeof(T));
    data_ = room;
    capacity_ = static_cast<std::uint32_t>(count);
  }

  T* data_ = nullptr;
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = 0;
};

// Sets `list` to an empty list with room for `count` records from `arena`.
template <class T>
void start_tree_list(TreeList<T>& list, TreeArena* arena, std::size_t count) {
  list = TreeList<T>(*arena, count);
}

}  // namespace korvel
