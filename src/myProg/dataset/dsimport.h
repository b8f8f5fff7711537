// The dataset import as the general file import calls it.
#pragma once

#include "myProg/dataset/dataset.h"
