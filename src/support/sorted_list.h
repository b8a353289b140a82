// A doubly linked list of fixed-size elements, each copied into memory of its
// own, kept in ascending order by a built-in comparison or filled at the front,
// the end, or next to the element added last.
//
// Elements are raw bytes; numbers in them are little-endian, strings are
// length-prefixed (a length byte, then the characters).
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>

#include "platform/memory.h"

namespace tavo::support {

struct ListNode {
  ListNode* Next = nullptr;
  ListNode* Prev = nullptr;
  std::unique_ptr<std::uint8_t[]> Data;  // the node's own copy, ElementSize bytes
  std::int32_t Tag = 0;                  // a value the caller gave with the element
};

// Answers whether comparing a with b gives `wanted` (0 less, 1 equal, 2 greater).
using ListCompareHook = std::function<bool(const ListNode& a, const ListNode& b, int wanted)>;

// The built-in comparisons: how the start of each element is taken.
enum ListCompareKind : std::uint8_t {
  kCompareByte = 1,      // unsigned 8-bit
  kCompareShortInt = 2,  // signed 8-bit
  kCompareInteger = 3,   // signed 16-bit
  kCompareLongInt = 4,   // signed 32-bit
  kCompareWord = 5,      // unsigned 16-bit
  kCompareString = 6,    // length-prefixed string, byte by byte
  kCompareReal = 7,      // floating point (8-byte double)
};

// Where ListAdd links a new node in.
enum ListAddMode : int {
  kAddSorted = 0,         // ascending order (1 means the same)
  kAddFirst = 2,          // before the first node
  kAddAfterCurrent = 3,   // after the node added last
  kAddBeforeCurrent = 4,  // before the node added last
  kAddLast = 5,           // after the last node
};

struct SortedList {
  std::uint16_t ElementSize = 0;
  ListNode* Head = nullptr;
  ListNode* Current = nullptr;  // the node added last
  ListNode* Tail = nullptr;
  std::uint32_t Count = 0;  // 32 bits: a host drive can hold more than 65535 directories
  std::uint8_t CompareKind = 0;
  ListCompareHook CompareHook;  // instead of the built-in comparison when set

  SortedList() = default;
  SortedList(const SortedList&) = delete;
  SortedList& operator=(const SortedList&) = delete;
  ~SortedList() { FreeNodes(); }

  void FreeNodes() {
    for (ListNode* node = Head; node != nullptr;) {
      ListNode* next = node->Next;
      delete node;
      node = next;
    }
    Head = Current = Tail = nullptr;
    Count = 0;
  }
};

namespace list_detail {

template <typename T>
T Load(const std::uint8_t* data, std::uint16_t size) {
  std::uint8_t bytes[sizeof(T)] = {};
  std::memcpy(bytes, data, size < sizeof(T) ? size : sizeof(T));
  // Little-endian, whatever the host.
  std::uint64_t raw = 0;
  for (std::size_t i = sizeof(T); i-- > 0;) raw = (raw << 8) | bytes[i];
  if constexpr (sizeof(T) == 8) {
    T value;
    std::memcpy(&value, &raw, sizeof value);
    return value;
  } else {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(raw));
  }
}

template <typename T>
int Order(T a, T b) {
  return a < b ? 0 : (b < a ? 2 : 1);
}

}  // namespace list_detail

// 0 when a is less than b, 1 when equal, 2 when greater; always 0 for an
// unknown kind.
inline int CompareElements(std::uint8_t kind, const std::uint8_t* a, const std::uint8_t* b,
                           std::uint16_t size) {
  using list_detail::Load;
  using list_detail::Order;
  if (size == 0) return kind >= kCompareByte && kind <= kCompareReal ? 1 : 0;
  switch (kind) {
    case kCompareByte: return Order(a[0], b[0]);
    case kCompareShortInt:
      return Order(static_cast<std::int8_t>(a[0]), static_cast<std::int8_t>(b[0]));
    case kCompareInteger: return Order(Load<std::int16_t>(a, size), Load<std::int16_t>(b, size));
    case kCompareLongInt: return Order(Load<std::int32_t>(a, size), Load<std::int32_t>(b, size));
    case kCompareWord: return Order(Load<std::uint16_t>(a, size), Load<std::uint16_t>(b, size));
    case kCompareString: {
      std::size_t room = size - 1u;
      std::size_t la = a[0] < room ? a[0] : room;
      std::size_t lb = b[0] < room ? b[0] : room;
      int c = std::memcmp(a + 1, b + 1, la < lb ? la : lb);
      if (c != 0) return c < 0 ? 0 : 2;
      return Order(la, lb);
    }
    case kCompareReal: return Order(Load<double>(a, size), Load<double>(b, size));
    default: return 0;
  }
}

inline void ListInit(SortedList& list, std::uint16_t element_size, std::uint8_t kind) {
  list.FreeNodes();
  list.ElementSize = element_size;
  list.CompareKind = kind;
  list.CompareHook = nullptr;
}

inline void ListClear(SortedList& list) { ListInit(list, list.ElementSize, list.CompareKind); }

namespace list_detail {

inline bool NodeLess(const SortedList& list, const ListNode& node, const ListNode& added) {
  if (list.CompareHook) return list.CompareHook(node, added, 0);
  return CompareElements(list.CompareKind, node.Data.get(), added.Data.get(), list.ElementSize) ==
         0;
}

inline void LinkAfter(SortedList& list, ListNode* at, ListNode* node) {
  node->Prev = at;
  node->Next = at->Next;
  if (at->Next != nullptr) {
    at->Next->Prev = node;
  } else {
    list.Tail = node;
  }
  at->Next = node;
}

inline void LinkBefore(SortedList& list, ListNode* at, ListNode* node) {
  node->Next = at;
  node->Prev = at->Prev;
  if (at->Prev != nullptr) {
    at->Prev->Next = node;
  } else {
    list.Head = node;
  }
  at->Prev = node;
}

}  // namespace list_detail

// Copies ElementSize bytes of `element` into a new node linked in by `mode`.
// When free memory is below ElementSize + 1024 bytes nothing happens.
inline void ListAdd(SortedList& list, const void* element, int mode, std::int32_t tag) {
  using namespace list_detail;
  if (platform::FreeMemory() < static_cast<std::int64_t>(list.ElementSize) + 1024) return;
  auto* node = new (std::nothrow) ListNode;
  if (node == nullptr) return;
  node->Data.reset(new (std::nothrow) std::uint8_t[list.ElementSize > 0 ? list.ElementSize : 1]);
  if (!node->Data) {
    delete node;
    return;
  }
  if (list.ElementSize > 0) std::memcpy(node->Data.get(), element, list.ElementSize);
  node->Tag = tag;

  if (list.Head == nullptr) {
    list.Head = list.Tail = node;
  } else {
    switch (mode) {
      case 0:
      case 1: {
        ListNode* at = list.Head;
        while (at->Next != nullptr && NodeLess(list, *at, *node)) at = at->Next;
        if (NodeLess(list, *at, *node)) {
          LinkAfter(list, at, node);
        } else {
          LinkBefore(list, at, node);
        }
        break;
      }
      case kAddFirst: LinkBefore(list, list.Head, node); break;
      case kAddAfterCurrent:
        LinkAfter(list, list.Current != nullptr ? list.Current : list.Tail, node);
        break;
      case kAddBeforeCurrent:
        LinkBefore(list, list.Current != nullptr ? list.Current : list.Head, node);
        break;
      default: LinkAfter(list, list.Tail, node); break;
    }
  }
  ++list.Count;
  list.Current = node;
}

}  // namespace tavo::support
