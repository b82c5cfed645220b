// An owning list of objects: deleting an entry frees its object, clearing frees them all.
#pragma once

#include "chart/ChartError.h"

#include <memory>
#include <vector>

template <class T> class TClassList {
public:
    TClassList() = default;
    TClassList(const TClassList&) = delete;
    TClassList& operator=(const TClassList&) = delete;
    ~TClassList() { Clear(); }

    int Count() const { return static_cast<int>(items_.size()); }
    T* Items(int index) const {
        Check(index);
        return items_[static_cast<size_t>(index)].get();
    }
    T* operator[](int index) const { return Items(index); }
    int IndexOf(const T* item) const {
        for (size_t i = 0; i < items_.size(); ++i)
            if (items_[i].get() == item)
                return static_cast<int>(i);
        return -1;
    }
    // Takes ownership and appends; returns the item.
    T* Add(std::unique_ptr<T> item) {
        items_.push_back(std::move(item));
        return items_.back().get();
    }
    // Frees the object and removes its entry. Destructors do not throw here, so the entry
    // always goes, which is what a caller walking the list relies on.
    void Delete(int index) {
        Check(index);
        auto item = std::move(items_[static_cast<size_t>(index)]);
        items_.erase(items_.begin() + index);
        item.reset();
    }
    bool Remove(const T* item) {
        const int i = IndexOf(item);
        if (i >= 0)
            Delete(i);
        return i >= 0;
    }
    // Frees every object, newest first, so that later items may still refer to earlier ones.
    void Clear() {
        while (!items_.empty()) {
            auto item = std::move(items_.back());
            items_.pop_back();
            item.reset();
        }
    }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    void Check(int index) const {
        if (index < 0 || index >= Count())
            ListIndexError(index);
    }
    std::vector<std::unique_ptr<T>> items_;
};
