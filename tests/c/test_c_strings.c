/* The list, path, quoting and hash-table interface used from C. */
#include "zorbek.h"

#include <string.h>

/* Splits a list, quotes a string, takes a file suffix, and fills and frees a hash table and a file
   buffer; the exit status names the first failed step. */
int main(void) {
    char **words = NULL;
    int count = 0;
    if (!strsplit("a {b c}", NULL, &count, &words) || count != 2) return 1;
    if (strcmp(words[1], "b c") != 0) return 2;
    /* One call releases the list, so words[1] has to be compared before it. */
    ZBfree(words);

    char buf[32];
    strdoublequote(buf, sizeof buf, "a b", 1);
    if (strcmp(buf, "\"a b\"") != 0) return 3;
    if (strcmp(suffix("x.tar.gz"), "gz") != 0) return 4;

    HashTableP t = ZBcreateHashTable(8, -1, 4, NULL, NULL);
    if (!t || !ZBhashTableAddNewString(t, "k", "v", NULL)) return 5;
    if (strcmp((const char *)ZBhashTableFind(t, "k", NULL, NULL), "v") != 0) return 6;
    ZBfreeHashTable(t);

    FileBuffer *fb = ZBinitFileBuffer(NULL);
    if (!fb || !ZBresizeFileBuffer(fb, 10000)) return 7;
    ZBfreeFileBuffer(fb);
    return 0;
}
