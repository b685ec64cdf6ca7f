#pragma once
// Small helpers shared by the tests.
#include <QCoreApplication>
#include <QTemporaryDir>
