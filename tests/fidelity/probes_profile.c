/*
 * probes_profile.c - profile files beyond the kit's sample: integers, deleting keys and
 * sections, files with and without a final line end, CR/LF mixes, long lines, buffers of
 * size 0 and 1, the layout of a file a write leaves, and WIN.INI through GetProfileStringA/GetProfileIntA/WriteProfileStringA.
 *
 * Records:
 *   KV pf.int.N V q=...             GetPrivateProfileIntA of the value written as q
 *   KV pf.get.TAG ret=R buf="..."   GetPrivateProfileStringA, the buffer up to two bytes
 *                                   past the answer ('#' is a byte not written)
 *   KV pf.TAG.ret R                 WritePrivateProfileStringA's answer
 *   KV pf.TAG.size N, pf.TAG.NN "." the file after the writes, line by line
 *   KV pf.layout.F.W...             file F after write W: which lines a write keeps and how
 *                                   it spells them
 */
#include "probe_support.h"

/* "./" names the working folder: without a folder the name would be in the Windows folder. */
#define PF_FILE "./pf_probe.ini"

static void write_file(const char *name, const char *data, unsigned len)
{
    FILE *f = fopen(name, "wb");
    if (!f) { printf("KV pf.error.fopen %s\n", name); return; }
    fwrite(data, 1, len, f);
    fclose(f);
}

static void write_text(const char *data) { write_file(PF_FILE, data, p_strlen(data)); }

static void dump_file(const char *tag)
{
    static char buf[32768];
    FILE *f = fopen(PF_FILE, "rb");
    unsigned n, i, start = 0, line = 0;
    if (!f) { printf("KV pf.%s.missing 1\n", tag); return; }
    n = (unsigned)fread(buf, 1, sizeof buf, f);
    fclose(f);
    printf("KV pf.%s.size %u\n", tag, n);
    for (i = 0; i < n; i++) {
        if (buf[i] == '\n' || i == n - 1) {
            printf("KV pf.%s.%02u ", tag, line++);
            out_esc(buf + start, (int)(i - start + 1));
            putchar('\n');
            start = i + 1;
        }
    }
}

static void get(const char *tag, const char *sec, const char *key, const char *def, int size)
{
    static char buf[4096];
    DWORD ret;
    int n;
    p_memset(buf, '#', (unsigned)size + 8);
    ret = GetPrivateProfileStringA(sec, key, def, buf, (DWORD)size, PF_FILE);
    n = (int)ret + 2;
    if (n > size) n = size;
    printf("KV pf.get.%s ret=%u buf=", tag, (unsigned)ret);
    out_esc(buf, n);
    putchar('\n');
}

static void put(const char *tag, const char *sec, const char *key, const char *value)
{
    printf("KV pf.%s.ret %d\n", tag, WritePrivateProfileStringA(sec, key, value, PF_FILE) ? 1 : 0);
}

/* GetPrivateProfileIntA of each value as the line "v=<value>". */
static void probe_ints(void)
{
    static const char *const values[] = {
        "42", " 42", "42 ", "\t42", "007", "0x1f", "0X1F", "0x", "0x1G", "0xFFFFFFFF", "0x100000000",
        "-0x10", "+0x10", "-", "+", "--5", "+-5", "- 5", "4294967296", "-2147483648", "-2147483649",
        "2147483647", "1e3", "12.5", "\"5\"", "'6'", "x1", "", " ", "0", "-0", "00x5", "0b101", "1,000",
    };
    static char text[256];
    int i;
    for (i = 0; i < NELEM(values); i++) {
        snprintf(text, sizeof text, "[n]\r\nv=%s\r\n", values[i]);
        write_text(text);
        printf("KV pf.int.%02d %d q=", i, (int)GetPrivateProfileIntA("n", "v", -99, PF_FILE));
        out_escz(values[i]);
        putchar('\n');
    }
    write_text("[n]\r\nv=5\r\n");
    printf("KV pf.int.nullkey %d\n", (int)GetPrivateProfileIntA("n", NULL, 3, PF_FILE));
    printf("KV pf.int.nullsection %d\n", (int)GetPrivateProfileIntA(NULL, "v", 3, PF_FILE));
    printf("KV pf.int.missingkey %d\n", (int)GetPrivateProfileIntA("n", "w", -1, PF_FILE));
    printf("KV pf.int.case %d\n", (int)GetPrivateProfileIntA("N", "V", 0, PF_FILE));
}

/* Deleting keys (NULL value) and sections (NULL key). */
static void probe_deletes(void)
{
    write_text("[a]\r\nk1=1\r\nk2=2\r\nk3=3\r\n[b]\r\nx=1\r\n[c]\r\ny=2\r\n[b]\r\nx=again\r\nz=3\r\n");
    put("del.key.middle", "a", "k2", NULL);
    put("del.key.case", "A", "K3", NULL);
    put("del.key.missing", "a", "nokey", NULL);
    put("del.key.nosection", "nosection", "k1", NULL);
    put("del.section", "B", NULL, NULL);
    put("del.section.missing", "nosuch", NULL, NULL);
    dump_file("del.dump0");
    get("del.b.x", "b", "x", "def", 64);
    get("del.sections", NULL, NULL, "def", 64);
    put("del.lastkey", "c", "y", NULL);
    dump_file("del.dump1");
    get("del.c", "c", NULL, "def", 64);
}

/* Files without a final line end, with LF and lone CR line ends. */
static void probe_line_ends(void)
{
    write_text("[s]\r\nk=v");
    get("noend.k", "s", "k", "def", 64);
    put("noend.add", "s", "k2", "v2");
    dump_file("noend.dump0");
    write_text("[s]\r\nk=v");
    put("noend.replace", "s", "k", "w");
    dump_file("noend.dump1");
    write_text("[s]\r\nk=v");
    put("noend.newsection", "t", "a", "1");
    dump_file("noend.dump2");

    write_text("[s]\nk=lf\nm=2\n");
    get("lf.k", "s", "k", "def", 64);
    get("lf.m", "s", "m", "def", 64);
    write_text("[s]\r\nk=crlf\n[t]\nm=lf\r\n");
    get("mix.k", "s", "k", "def", 64);
    get("mix.m", "t", "m", "def", 64);
    get("mix.sections", NULL, NULL, "def", 64);
    write_text("[s]\rk=cr\rm=2\r");
    get("cr.k", "s", "k", "def", 64);
    get("cr.m", "s", "m", "def", 64);
    get("cr.sections", NULL, NULL, "def", 64);
    write_text("[s]\r\r\nk=crcr\r\r\n");
    get("crcr.k", "s", "k", "def", 64);
    write_text("[s]\r\nk=v\r\n\x1A");
    get("eof.k", "s", "k", "def", 64);
    get("eof.keys", "s", NULL, "def", 64);
    write_text("");
    get("empty.k", "s", "k", "def", 64);
    get("empty.sections", NULL, NULL, "def", 64);
    put("empty.add", "s", "k", "v");
    dump_file("empty.dump");
}

/* Long lines: values, keys and section names past the usual buffers. */
static void probe_long(void)
{
    static char text[80000];
    static char name[2000];
    unsigned n = 0;
    int j;
    p_memcpy(text, "[s]\r\nlong=", 10); n = 10;
    for (j = 0; j < 70000; j++) text[n++] = (char)('a' + j % 26);
    p_memcpy(text + n, "\r\nafter=ok\r\n", 12); n += 12;
    write_file(PF_FILE, text, n);
    get("long.cut", "s", "long", "def", 100);
    get("long.after", "s", "after", "def", 64);
    for (j = 0; j < 1500; j++) name[j] = (char)('A' + j % 26);
    name[1500] = 0;
    n = 0;
    p_memcpy(text, "[", 1); n = 1;
    p_memcpy(text + n, name, 1500); n += 1500;
    p_memcpy(text + n, "]\r\n", 3); n += 3;
    p_memcpy(text + n, name, 1500); n += 1500;
    p_memcpy(text + n, "=v\r\n", 4); n += 4;
    write_file(PF_FILE, text, n);
    get("longnames.value", name, name, "def", 64);
    get("longnames.sections", NULL, NULL, "def", 40);
}

/* Buffers of size 0 and 1. */
static void probe_small(void)
{
    write_text("[s]\r\nk=value\r\n");
    get("size0", "s", "k", "def", 0);
    get("size1", "s", "k", "def", 1);
    get("size1.default", "s", "none", "def", 1);
    get("size1.keys", "s", NULL, "def", 1);
    get("size1.sections", NULL, NULL, "def", 1);
    get("size2.keys", "s", NULL, "def", 2);
    get("size3.keys", "s", NULL, "def", 3);
    get("size4.sections", NULL, NULL, "def", 4);
}

/* The file a write leaves: which lines of the old file it keeps and how it spells them. */
static void probe_layout(void)
{
    static const char *const files[] = {
        "; top\r\n\r\n[s]\r\n  k  =  v  \r\n\r\n\r\n[t]\r\na=1\r\n\r\n",
        "[s]\r\nnoequals\r\n  spaced  \r\n=novalue\r\n  ;indented comment\r\n#hash\r\n\ttab\t=\tx\t\r\n",
        "orphan=1\r\n; c\r\n[s]\r\nk=v\r\n",
        "[ spaced section ]\r\nk=v\r\n[s]\r\nk=v\r\n[NoClose\r\nn=1\r\n[x] trailing\r\ny=2\r\n",
        "[s]\r\nq=\"  quoted  \"\r\nK=upper\r\nk=lower\r\ndup=1\r\ndup=2\r\n",
        "[s]\nk=v\n\n[t]\nm=2\n",
        "[s]\r\nk=v\r\n   \r\n\t\r\n[t]\r\nm=2",
        "[s]\r\nk=v\r\n[S]\r\nm=2\r\n",
        "\r\n\r\n[s]\r\nk=v\r\n",
    };
    static const struct { const char *sec, *key, *value; } writes[] = {
        {"s", "k", "w"}, {"s", "new", "n"}, {"u", "a", "b"}, {"s", "k", NULL}, {"t", NULL, NULL},
        {"S", "K", "case"}, {"none", "k", NULL}, {"s", "k", "v"},
    };
    char tag[64];
    int f, w;
    for (f = 0; f < NELEM(files); f++) {
        for (w = 0; w < NELEM(writes); w++) {
            write_text(files[f]);
            snprintf(tag, sizeof tag, "layout.%d.%d", f, w);
            put(tag, writes[w].sec, writes[w].key, writes[w].value);
            WritePrivateProfileStringA(NULL, NULL, NULL, PF_FILE);
            snprintf(tag, sizeof tag, "layout.%d.%d.dump", f, w);
            dump_file(tag);
        }
    }
}

/* WIN.INI: a section of our own, written, read and deleted again. */
static void probe_win_ini(void)
{
    char buf[64];
    DWORD ret;
    printf("KV pf.win.write %d\n", WriteProfileStringA("QuillProbe", "k", "v1") ? 1 : 0);
    p_memset(buf, '#', sizeof buf);
    ret = GetProfileStringA("QuillProbe", "k", "def", buf, sizeof buf);
    printf("KV pf.win.get ret=%u buf=", (unsigned)ret);
    out_esc(buf, (int)ret + 2);
    putchar('\n');
    printf("KV pf.win.int %d\n", (int)GetProfileIntA("QuillProbe", "k", 7));
    printf("KV pf.win.write2 %d\n", WriteProfileStringA("QuillProbe", "n", "12") ? 1 : 0);
    printf("KV pf.win.int2 %d\n", (int)GetProfileIntA("quillprobe", "N", 7));
    p_memset(buf, '#', sizeof buf);
    ret = GetProfileStringA("QuillProbe", NULL, "def", buf, sizeof buf);
    printf("KV pf.win.keys ret=%u buf=", (unsigned)ret);
    out_esc(buf, (int)ret + 2);
    putchar('\n');
    printf("KV pf.win.delete %d\n", WriteProfileStringA("QuillProbe", NULL, NULL) ? 1 : 0);
    p_memset(buf, '#', sizeof buf);
    ret = GetProfileStringA("QuillProbe", "k", "gone", buf, sizeof buf);
    printf("KV pf.win.after ret=%u buf=", (unsigned)ret);
    out_esc(buf, (int)ret + 2);
    putchar('\n');
    p_memset(buf, '#', sizeof buf);
    ret = GetProfileStringA("QuillProbeMissing", "k", "dflt", buf, sizeof buf);
    printf("KV pf.win.missing ret=%u buf=", (unsigned)ret);
    out_esc(buf, (int)ret + 2);
    putchar('\n');
}

int main(void)
{
    probe_ints();
    probe_deletes();
    probe_line_ends();
    probe_long();
    probe_small();
    probe_layout();
    probe_win_ini();
    remove(PF_FILE);
    printf("END\n");
    return 0;
}
