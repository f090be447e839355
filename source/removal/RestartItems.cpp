#include "removal/RestartItems.h"

#include <atomic>

namespace {

std::atomic<int> g_itemsRemovedAtRestart{0};

}  // namespace

void countItemRemovedAtRestart()
{
    ++g_itemsRemovedAtRestart;
}

int itemsRemovedAtRestart()
{
    return g_itemsRemovedAtRestart.load();
}
