/*
 * Two process-wide atomic counters, one for items left to the restart and one for items left in
 * place: counting adds one, reading loads the total.
 */
#include "removal/RestartItems.h"

#include <atomic>

namespace {

std::atomic<int> g_itemsRemovedAtRestart{0};
std::atomic<int> g_itemsLeftInPlace{0};

}  // namespace

void countItemRemovedAtRestart()
{
    ++g_itemsRemovedAtRestart;
}

int itemsRemovedAtRestart()
{
    return g_itemsRemovedAtRestart.load();
}

void countItemLeftInPlace()
{
    ++g_itemsLeftInPlace;
}

int itemsLeftInPlace()
{
    return g_itemsLeftInPlace.load();
}
