#pragma once

#include <functional>

namespace pevra {

/// A two-way binding to a value owned elsewhere: a child reads and changes its parent's field through it.
template<typename T> struct Binding
{
    std::function<T()> get;
    std::function<void(T)> set;
};

} // namespace pevra
