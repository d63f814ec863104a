// tests/support/hook_table_scope.h: puts a hook table back as the case found it.
#pragma once

#include <cstddef>
#include <type_traits>

// A case that replaces a hook table (or a test seam) for the mechanism it tests saves it here and
// gets it back when the scope ends, whatever the case did in between:
//     HookTableScope scope(g_vm_world);
//     g_vm_world.pump_messages = count_pumps;
// The tests' main fails any case that leaves a table other than start-up filled it.
template <class T>
class HookTableScope {
    static_assert(std::is_trivially_copyable_v<std::remove_all_extents_t<T>>,
                  "a hook table is plain data: function pointers and the values beside them");

public:
    explicit HookTableScope(T& table) : table_(table) { copy(saved_, table_); }
    ~HookTableScope() { copy(table_, saved_); }
    HookTableScope(const HookTableScope&) = delete;
    HookTableScope& operator=(const HookTableScope&) = delete;

private:
    template <class U>
    static void copy(U& to, const U& from)
    {
        if constexpr (std::is_array_v<U>) {
            for (std::size_t i = 0; i < std::extent_v<U>; ++i)
                copy(to[i], from[i]);
        } else {
            to = from;
        }
    }

    T& table_;
    T saved_;
};
