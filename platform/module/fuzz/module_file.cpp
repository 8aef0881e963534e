// The check a host makes on a plug-in file before loading it (ELF header, section table,
// dynamic symbols), fed arbitrary bytes. It must never read outside them, and it may accept
// only bytes that name the factory entry.
#include "fuzz_support.h"
#include "kv/vst/hosting.h"

#include <elf.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

using kv::fuzz::require;

namespace {

// A smallest x86_64 shared object the check accepts: header, a dynamic symbol table with the
// factory entry, its string table and the section table.
std::string moduleImage(const char* symbol, unsigned char type) {
    const std::string strtab = std::string("\0", 1) + symbol + std::string("\0", 1);
    Elf64_Sym syms[2]{};
    syms[1].st_name = 1;
    syms[1].st_info = ELF64_ST_INFO(STB_GLOBAL, type);
    syms[1].st_shndx = 1;
    const std::size_t symOff = sizeof(Elf64_Ehdr), strOff = symOff + sizeof syms;
    const std::size_t shOff = strOff + strtab.size();
    Elf64_Shdr sh[3]{};
    sh[1].sh_type = SHT_DYNSYM;
    sh[1].sh_offset = symOff;
    sh[1].sh_size = sizeof syms;
    sh[1].sh_link = 2;
    sh[1].sh_entsize = sizeof(Elf64_Sym);
    sh[2].sh_type = SHT_STRTAB;
    sh[2].sh_offset = strOff;
    sh[2].sh_size = strtab.size();
    Elf64_Ehdr eh{};
    std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
    eh.e_ident[EI_CLASS] = ELFCLASS64;
    eh.e_ident[EI_DATA] = ELFDATA2LSB;
    eh.e_ident[EI_VERSION] = EV_CURRENT;
    eh.e_type = ET_DYN;
    eh.e_machine = EM_X86_64;
    eh.e_version = EV_CURRENT;
    eh.e_ehsize = sizeof eh;
    eh.e_shoff = shOff;
    eh.e_shentsize = sizeof(Elf64_Shdr);
    eh.e_shnum = 3;
    std::string out(reinterpret_cast<const char*>(&eh), sizeof eh);
    out.append(reinterpret_cast<const char*>(syms), sizeof syms);
    out += strtab;
    out.append(reinterpret_cast<const char*>(sh), sizeof sh);
    return out;
}

kv::fuzz::Seeds seeds() {
    const std::string module = moduleImage("GetPluginFactory", STT_FUNC);
    std::string error;
    require(kv::vst::hosting::isLoadableModuleImage(module, "seed", error), "the seed module is refused");
    return {{"module.so", module},
            {"object.so", moduleImage("GetPluginFactory", STT_OBJECT)},
            {"other-entry.so", moduleImage("GetPluginFactor", STT_FUNC)},
            {"truncated.so", module.substr(0, module.size() - 7)}};
}

}  // namespace

KV_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string error;
    if (kv::vst::hosting::isLoadableModuleImage(bytes, "input", error)) {
        require(error.empty(), "accepted with an error text");
        require(bytes.find("GetPluginFactory") != std::string_view::npos, "accepted without the factory entry");
    } else {
        require(error.rfind("Not a VST3 module: input ", 0) == 0, "refused without the reason");
    }
    return 0;
}
