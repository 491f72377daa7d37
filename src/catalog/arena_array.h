// A growing array of plain values with no destructor: the arenas' own
// tables. They must outlive every static destructor, since the program's end
// (a rescue copy written at exit) may still read the catalog.
#pragma once
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

template <class T>
struct ArenaArray {
    static_assert(std::is_trivially_copyable_v<T>);
    T* items = nullptr;
    size_t count = 0;
    size_t capacity = 0;

    T& operator[](size_t i) { return items[i]; }
    const T& operator[](size_t i) const { return items[i]; }
    bool empty() const { return count == 0; }
    size_t size() const { return count; }
    T* begin() { return items; }
    T* end() { return items + count; }
    T& back() { return items[count - 1]; }
    void pop_back() { --count; }
    void push_back(const T& value) {
        if (count == capacity) {
            size_t grown = capacity ? capacity * 2 : 16;
            T* moved = static_cast<T*>(std::realloc(items, grown * sizeof(T)));
            if (!moved) throw std::bad_alloc();
            items = moved;
            capacity = grown;
        }
        items[count++] = value;
    }
    // Empty, its memory given back.
    void release() {
        std::free(items);
        *this = ArenaArray{};
    }
};
