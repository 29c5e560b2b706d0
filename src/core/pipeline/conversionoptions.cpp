/*
 * Turns the jobs setting into a count of at least 1.
 */
#include "conversionoptions.h"

#include <QThread>

#include <algorithm>

int ConversionOptions::effectiveJobs() const
{
    return jobs > 0 ? jobs : std::max(1, QThread::idealThreadCount());
}
