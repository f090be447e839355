#include "frame/Handoff.h"

#include "records/CommandLineOptions.h"

// Not handing off yet: the run goes on in this process.
bool performHandoff(const CommandLineOptions&)
{
    return false;
}
