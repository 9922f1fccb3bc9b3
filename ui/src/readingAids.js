// Whether this build of the page has its reading aids: the aligned sides,
// the overview strip and the change list behind the navigation. Always on in
// the program; the benchmarks build the page once more without them
// (TWINPANE_READING_AIDS=off) to see what the aids cost a keystroke, and
// that build leaves their code out altogether.
export const READING_AIDS = __TWINPANE_READING_AIDS__;
