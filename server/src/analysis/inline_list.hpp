// A list that keeps its first element inside itself and moves to the heap only for a second one.
// The document index is made of many short lists (the arguments of an attribute, the values of an
// argument) that nearly always hold one element or none; with std::vector each of those was a
// heap block of its own, and allocating and freeing them was a large share of building and
// freeing an index.
//
// The elements are contiguous, so a list is read like a std::vector (range-for, size, indexing,
// std::span). Its element type must be movable without throwing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace korvel {

template <class T>
class InlineList {
  static_assert(std::is_nothrow_move_constructible_v<T>);

 public:
  using value_type = T;
  using size_type = std::size_t;
  using iterator = T*;
  using const_iterator = const T*;

  InlineList() noexcept {}
  InlineList(std::initializer_list<T> items) {
    reserve(items.size());
    for (const T& item : items) push_back(item);
  }
  InlineList(const InlineList& other) {
    reserve(other.size_);
    for (const T& item : other) push_back(item);
  }
  InlineList(InlineList&& other) noexcept { take(other); }
  InlineList& operator=(const InlineList& other) {
    if (this != &other) {
      InlineList copy(other);
      release();
      take(copy);
    }
    return *this;
  }
  InlineList& operator=(InlineList&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  ~InlineList() { release(); }

  T* data() noexcept { return heap_ != nullptr ? heap_ : &inline_; }
  const T* data() const noexcept { return heap_ != nullptr ? heap_ : &inline_; }
  size_type size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  size_type capacity() const noexcept { return heap_ != nullptr ? heap_capacity_ : 1; }

  iterator begin() noexcept { return data(); }
  iterator end() noexcept { return data() + size_; }
  const_iterator begin() const noexcept { return data(); }
  const_iterator end() const noexcept { return data() + size_; }

  T& operator[](size_type i) noexcept { return data()[i]; }
  const T& operator[](size_type i) const noexcept { return data()[i]; }
  const T& at(size_type i) const {
    if (i >= size_) throw std::out_of_range("InlineList::at");
    return data()[i];
  }
  const T& front() const noexcept { return data()[0]; }
  const T& back() const noexcept { return data()[size_ - 1]; }

  // Makes room for `count` elements in all; a count of one or none needs no heap block.
  void reserve(size_type count) {
    if (count <= capacity()) return;
    if (count > UINT32_MAX) throw std::length_error("InlineList::reserve");
    T* grown = std::allocator<T>().allocate(count);
    T* old = data();
    for (size_type i = 0; i < size_; ++i) {
      ::new (static_cast<void*>(grown + i)) T(std::move(old[i]));
      old[i].~T();
    }
    free_heap();
    heap_ = grown;
    heap_capacity_ = static_cast<std::uint32_t>(count);
  }

  void push_back(T item) {
    if (size_ == capacity()) reserve(size_ == 0 ? 1 : 2 * static_cast<size_type>(size_));
    ::new (static_cast<void*>(data() + size_)) T(std::move(item));
    ++size_;
  }

  friend bool operator==(const InlineList& a, const InlineList& b) {
    if (a.size_ != b.size_) return false;
    for (size_type i = 0; i < a.size_; ++i) {
      if (!(a[i] == b[i])) return false;
    }
    return true;
  }

 private:
  // Takes the elements of `other`, which is left empty; this list holds none before.
  void take(InlineList& other) noexcept {
    if (other.heap_ != nullptr) {
      heap_ = std::exchange(other.heap_, nullptr);
      heap_capacity_ = std::exchange(other.heap_capacity_, 0);
    } else if (other.size_ == 1) {
      ::new (static_cast<void*>(&inline_)) T(std::move(other.inline_));
      other.inline_.~T();
    }
    size_ = std::exchange(other.size_, 0);
  }

  // Destroys the elements and gives back the heap block; the list is then empty.
  void release() noexcept {
    T* items = data();
    for (size_type i = 0; i < size_; ++i) items[i].~T();
    size_ = 0;
    free_heap();
  }

  void free_heap() noexcept {
    if (heap_ != nullptr) {
      std::allocator<T>().deallocate(heap_, heap_capacity_);
      heap_ = nullptr;
      heap_capacity_ = 0;
    }
  }

  // 32-bit counts keep the list small; no list of the index comes near their limit.
  T* heap_ = nullptr;  // the elements when there is more room than for one
  std::uint32_t heap_capacity_ = 0;
  std::uint32_t size_ = 0;
  union {
    T inline_;  // the element while the list has no heap block and holds one
  };
};

}  // namespace korvel
