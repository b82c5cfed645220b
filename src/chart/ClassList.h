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

    int Count() const { return static_cast<int>(FItems.size()); }
    T* Items(int index) const {
        Check(index);
        return FItems[static_cast<size_t>(index)].get();
    }
    T* operator[](int index) const { return Items(index); }
    int IndexOf(const T* item) const {
        for (size_t i = 0; i < FItems.size(); ++i)
            if (FItems[i].get() == item)
                return static_cast<int>(i);
        return -1;
    }
    // Takes ownership and appends; returns the item.
    T* Add(std::unique_ptr<T> item) {
        FItems.push_back(std::move(item));
        return FItems.back().get();
    }
    // Frees the object and removes its entry. Destructors do not throw here, so the entry
    // always goes, which is what a caller walking the list relies on.
    void Delete(int index) {
        Check(index);
        auto item = std::move(FItems[static_cast<size_t>(index)]);
        FItems.erase(FItems.begin() + index);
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
        while (!FItems.empty()) {
            auto item = std::move(FItems.back());
            FItems.pop_back();
            item.reset();
        }
    }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    void Check(int index) const {
        if (index < 0 || index >= Count())
            ListIndexError(index);
    }
    std::vector<std::unique_ptr<T>> FItems;
};
