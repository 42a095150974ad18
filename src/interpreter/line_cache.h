// A table from source line to the code object made for that line, sorted by
// line so that a lookup is a bisection. It never shrinks and is never freed,
// and a row is never replaced; failing to allocate only means that nothing
// is cached.
//
// Traits supplies allocate(bytes), reallocate(pointer, bytes) and
// retain(value), so that the table can be tested without an interpreter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace langs {

template <class Value, class Traits>
class LineCache {
public:
    static constexpr std::int32_t step = 64;

    // A borrowed value, or null when the line has none.
    Value* find(std::int32_t line) const {
        if (count_ == 0) {
            return nullptr;
        }
        std::int32_t at = position(line);
        return at < count_ && rows_[at].line == line ? rows_[at].value : nullptr;
    }

    // Keeps its own reference to value, unless the line has a row already:
    // making the value may have run code (or, without the interpreter lock,
    // another thread) that cached the same line meanwhile, and that row
    // stays, so that a row once found is never released. Returns the value
    // the table holds for the line (borrowed), or `value` itself when the
    // table could not grow.
    Value* insert(std::int32_t line, Value* value) {
        if (rows_ == nullptr) {
            auto* first = static_cast<Row*>(Traits::allocate(step * sizeof(Row)));
            if (first == nullptr) {
                return value;
            }
            rows_ = first;
            capacity_ = step;
            rows_[0] = Row{retained(value), line};
            count_ = 1;
            return value;
        }
        std::int32_t at = position(line);
        if (at < count_ && rows_[at].line == line) {
            return rows_[at].value;
        }
        if (count_ == capacity_) {
            std::size_t bytes = static_cast<std::size_t>(capacity_ + step) * sizeof(Row);
            auto* grown = static_cast<Row*>(Traits::reallocate(rows_, bytes));
            if (grown == nullptr) {
                return value;
            }
            rows_ = grown;
            capacity_ += step;
        }
        std::memmove(rows_ + at + 1, rows_ + at,
                     static_cast<std::size_t>(count_ - at) * sizeof(Row));
        rows_[at] = Row{retained(value), line};
        ++count_;
        return value;
    }

    std::int32_t count() const { return count_; }
    std::int32_t capacity() const { return capacity_; }
    std::int32_t line_at(std::int32_t index) const { return rows_[index].line; }

private:
    struct Row {
        Value* value;
        std::int32_t line;
    };

    static Value* retained(Value* value) {
        Traits::retain(value);
        return value;
    }

    // The first position whose line is not below `line`; a line above the
    // last one, the common case of lines met in source order, needs no search.
    std::int32_t position(std::int32_t line) const {
        if (count_ > 0 && line > rows_[count_ - 1].line) {
            return count_;
        }
        std::int32_t low = 0;
        std::int32_t high = count_;
        while (low < high) {
            std::int32_t middle = low + (high - low) / 2;
            if (rows_[middle].line < line) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        return low;
    }

    std::int32_t count_ = 0;
    std::int32_t capacity_ = 0;
    Row* rows_ = nullptr;
};

}  // namespace langs
