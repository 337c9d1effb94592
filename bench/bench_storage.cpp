// Compound files: a 2 MB file of 200 streams read into its tree and written back, against
// the independent implementation (libgsf) reading the same file and copying every stream
// into a new one. Target: within three times.
#include "platform/ole/storage_file.h"
#include "ratio.h"

#include <gsf/gsf.h>

#include <string>
#include <vector>

using namespace win;

namespace {

// Builds one compound file in memory and times two ways of taking it apart and writing it again.
// The file is made once, on the first call, and kept for the whole process; both benchmarks fetch
// it before their loops, so building it is not timed. One loop goes through a StorageNode tree,
// the other walks the libgsf input recursively and copies each child into a new output held in
// memory.
const std::vector<BYTE>& sample() {
    static const std::vector<BYTE> file = [] {
        StorageNode root;
        root.storage = true;
        root.name = u"Root Entry";
        StorageNode* folder = nullptr;
        for (int i = 0; i < 200; ++i) {
            // Each folder takes 20 streams, so 200 make 10 folders. The test holds at i = 0, which
            // sets the folder pointer before its first use. That pointer stays good as
            // root.children grows, since the vector moves the unique_ptrs and not the nodes.
            if (i % 20 == 0) {
                auto f = std::make_unique<StorageNode>();
                f->storage = true;
                const std::string name = "Folder " + std::to_string(i / 20);
                f->name.assign(name.begin(), name.end());
                root.children.push_back(std::move(f));
                folder = root.children.back().get();
            }
            auto s = std::make_unique<StorageNode>();
            const std::string name = "Stream " + std::to_string(i);
            s->name.assign(name.begin(), name.end());
            // Mostly large streams, one in four under the mini-stream cutoff.
            s->data.assign(i % 4 ? 13000 : 1500, static_cast<BYTE>(i));
            folder->children.push_back(std::move(s));
        }
        return storage_file_write(root);
    }();
    return file;
}

void BM_Storage_ours(benchmark::State& state) {
    const std::vector<BYTE>& file = sample();
    for (auto _ : state) {
        StorageNode root;
        storage_file_read(file.data(), file.size(), &root);
        std::vector<BYTE> out = storage_file_write(root);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Storage_ours)->Name("storage/ours");

void copy_tree(GsfInfile* from, GsfOutfile* to) {
    for (int i = 0; i < gsf_infile_num_children(from); ++i) {
        GsfInput* child = gsf_infile_child_by_index(from, i);
        // A stream can also be a GsfInfile here, with a child count of -1, so the type alone does
        // not tell the two apart. An empty folder has 0 and still counts as a folder.
        const bool folder = GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0;
        GsfOutput* out = gsf_outfile_new_child(to, gsf_infile_name_by_index(from, i), folder);
        if (folder) copy_tree(GSF_INFILE(child), GSF_OUTFILE(out));
        else gsf_input_copy(child, out);
        gsf_output_close(out);
        g_object_unref(out);
        g_object_unref(child);
    }
}

void BM_Storage_std(benchmark::State& state) {
    const std::vector<BYTE>& file = sample();
    for (auto _ : state) {
        // FALSE leaves the bytes with the static vector, so libgsf does not free them.
        GsfInput* in = gsf_input_memory_new(file.data(), static_cast<gsf_off_t>(file.size()), FALSE);
        GsfInfile* infile = gsf_infile_msole_new(in, nullptr);
        GsfOutput* memory = gsf_output_memory_new();
        GsfOutfile* outfile = gsf_outfile_msole_new(memory);
        copy_tree(infile, outfile);
        // Closing the outfile writes the finished compound file into the memory output, so it must
        // come before the bytes are fetched.
        gsf_output_close(GSF_OUTPUT(outfile));
        benchmark::DoNotOptimize(gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory)));
        g_object_unref(outfile);
        g_object_unref(memory);
        g_object_unref(infile);
        g_object_unref(in);
    }
}
BENCHMARK(BM_Storage_std)->Name("storage/std");

} // namespace

int main(int argc, char** argv) {
    gsf_init();
    bench_ratio::stay_on_one_processor();
    return bench_ratio::run(argc, argv, 3.0);
}
