// The memory budget. freeMemory counts a budget, not the process heap: the
// catalog's nodes, names and comments are charged by the bytes they really
// take in their arenas; the other blocks the program's rules count (lists,
// screen saves) hold a BudgetCharge of their fixed size. Everything gives its
// bytes back when it goes.
#pragma once
#include <cstdint>
#include <string_view>

// Total budget in bytes; set once at start-up (--memory, else from the
// machine's memory) before anything is charged.
extern int64_t memoryBudget;
// Bytes charged now; changed only by BudgetCharge.
extern int64_t memoryInUse;
// The default budget, nothing charged.
void resetMemory();

constexpr int64_t defaultMemoryBudget = 64LL * 1024 * 1024;
// Fixed reserves the readers and commands keep free.
constexpr int64_t catalogReadReserve = 322;
constexpr int64_t scanReserve = 5000;
constexpr int64_t lowMemoryAlarm = 10000;
// The room a new comment needs free (a stored one costs what it holds).
constexpr int64_t commentBytes = 81;
// The record of a catalog node in its arena.
constexpr int64_t nodeBytes = 32;
constexpr int64_t screenSaveBytes = 4000;

int64_t freeMemory();

// Bytes held against the budget for as long as this lives: charged when it is
// made or set, given back when it goes. Moving hands the bytes on, so the
// block that owns one cannot be charged twice or forgotten.
class BudgetCharge {
public:
    BudgetCharge() = default;
    explicit BudgetCharge(int64_t bytes);
    BudgetCharge(BudgetCharge&& other) noexcept : bytes_(other.bytes_) { other.bytes_ = 0; }
    BudgetCharge& operator=(BudgetCharge&& other) noexcept;
    BudgetCharge(const BudgetCharge&) = delete;
    BudgetCharge& operator=(const BudgetCharge&) = delete;
    ~BudgetCharge() { set(0); }
    // Holds this many bytes in place of what it held.
    void set(int64_t bytes);
    int64_t bytes() const { return bytes_; }

private:
    int64_t bytes_ = 0;
};

// Moves the bytes charged by this much (the arenas' own charges).
void chargeBudget(int64_t bytes);

// What a text takes in an arena: its bytes and their count (1 byte below 128).
int64_t storedTextBytes(std::string_view text);
// What a node with this name costs: its record plus its stored name (none
// for an empty name).
int64_t nodeCharge(std::string_view name);
// What a comment or location text costs: its stored text.
int64_t commentCharge(std::string_view text);
// An EntryList of n references.
inline int64_t entryListCharge(int64_t n) { return 4 * n + 2; }

// The budget on a machine whose /proc/meminfo reads as given: a quarter of
// its memory (MemTotal), at least defaultMemoryBudget, which is also the
// answer when the text holds no total.
int64_t budgetForMeminfo(std::string_view meminfo);

// The largest budget a --memory value may ask for.
constexpr int64_t largestMemoryBudget = int64_t(1) << 50;
