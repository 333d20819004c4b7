// Internal helpers of label stereo perception.
#ifndef ZKIT_STEREO_LABEL_INT_H
#define ZKIT_STEREO_LABEL_INT_H

// +1 or -1 for the permutation that sorts the n values descending.
int zb_parity_desc(const long *values, int n);

#endif
