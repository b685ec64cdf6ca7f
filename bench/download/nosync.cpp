// Preloaded into one bench run only: turns the per-file flush to disk into a no-op, to show
// how much of the wall time is the flush (wget does not flush at all).
extern "C" int fdatasync(int)
{
    return 0;
}
extern "C" int fsync(int)
{
    return 0;
}
