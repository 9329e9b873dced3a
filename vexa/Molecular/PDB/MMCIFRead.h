// Reading protein structures from mmCIF files, the PDB archive's own format, into the same
// ProteinMolecule that the PDB readers (PDBUtil.h, PDBFastRead.h) give of the PDB form of the
// same entry. The text is parsed by gemmi's CIF grammar; the atoms are then taken from the
// _atom_site table row by row, in file order, by the PDB readers' own rules (PDBRules.h):
// - A block of atom records is a run of ATOM rows (group_PDB) of one model
//   (pdbx_PDB_model_num), one chain (auth_asym_id) and one chain instance (label_asym_id):
//   where one of them changes, the PDB form has a TER or ENDMDL record. A HETATM row of the
//   same chain ends the block as a HETATM record does; the ATOM rows of the chain after it are
//   counted as dropped. Without a group_PDB column every row is an atom record.
// - Residues are runs of equal author residue number (auth_seq_id). Insertion codes
//   (pdbx_PDB_ins_code) are not looked at, the first alternate location (label_alt_id) met in a
//   residue stays, and of two atoms of a name the first stays, as in the PDB readers, with the
//   same counts of dropped records.
// - Names are the author's (auth_atom_id, auth_comp_id, auth_asym_id), falling back to the
//   label_ columns where the author's are absent or null, as the PDB form is written from them.
// - Coordinates are read correctly rounded from their decimal text, as the PDB readers read
//   theirs, so that "1.5" here and "   1.500" there give the same bits.
// - The molecule is named as the PDB readers name it: the file name without ".cif", ".mmcif"
//   (and ".gz"), then "_" and the chain unless the name carries it.
// A chain is one character in the model: a chain whose name is longer is refused when it is the
// chain to be read (a reading for a chosen chain passes over such chains, which cannot be it).
// A damaged file ends in IllegalArgumentException "<path>: line N: <what is wrong>", the line
// being where gemmi found the fault or where the atom's row begins; nothing gemmi throws gets
// through as anything else.
#ifndef VEXA_MOLECULAR_PDB_MMCIFREAD_H
#define VEXA_MOLECULAR_PDB_MMCIFREAD_H

#include <memory>
#include <string_view>
#include <vector>

#include "vexa/Molecular/Molecule.h"
#include "vexa/Molecular/PDB/PDBUtil.h"
#include "vexa/System/File.h"
#include "vexa/Util/RString.h"

namespace vexa {

/// Whether `file` is an mmCIF file by its name: it ends ".cif" or ".mmcif" (in any case),
/// either one possibly followed by ".gz" (which readFileContent decompresses).
bool isMMCIFFile(const File& file);

/// The atom table of one mmCIF text, parsed once and read as often as needed: the structure
/// of the whole file as the PDB readers take it, or that of one model.
class MMCIFStructure {
public:
    /// The largest residue number a chain takes from an mmCIF file (after renumbering): the
    /// gaps before a residue are filled with placeholders, and a number beyond the PDB
    /// format's reach by that much would fill memory with them.
    static constexpr long c_maxResidueNumber = 999999;

    /// Reads `file` whole (readFileContent: decompressed when its name ends ".gz") and parses
    /// it. The molecules are named after file.getUncompressedNameNoExt(), messages name
    /// file.getPath(). The failures of readFileContent; IllegalArgumentException for a text
    /// that is no mmCIF atom table.
    explicit MMCIFStructure(const File& file);
    /// Parses `text`: `path` names it in messages, `name` is the molecules' base name.
    MMCIFStructure(std::string_view text, const String& path, const String& name);
    MMCIFStructure(MMCIFStructure&&) noexcept;
    MMCIFStructure& operator=(MMCIFStructure&&) noexcept;
    ~MMCIFStructure();

    /// The model numbers (pdbx_PDB_model_num) in the order of their first atom row; {1} when
    /// the table has no model column (a row whose number is null is of model 1 too); empty when
    /// it has no rows.
    const std::vector<long>& models() const;

    /// What readPDBStructure gives of the PDB form of the file: with `chain` 0 the first block
    /// of the whole file (of its first model, then), otherwise the first block whose chain is
    /// `chain`; renumbered from 1 with `resetResNum`, ordered by residue number with `sort`.
    /// ProteinMolecule(name) when the file holds no atom record; IllegalArgumentException "No
    /// atom records of chain " + `chain` + " in " + name when no block is of that chain. With
    /// `dropped`, what the rules left out is put there, the line of the HETATM that ended the
    /// block being the line of its row in the mmCIF text.
    ProteinMolecule read(bool resetResNum, bool sort, char chain = '\0',
                         PDBDropped* dropped = nullptr) const;

    /// The same within the rows of model `model` only; IllegalArgumentException naming the
    /// file and the models it has when it has no model of that number.
    ProteinMolecule readModel(long model, bool resetResNum, bool sort, char chain = '\0',
                              PDBDropped* dropped = nullptr) const;

    /// The parsed table; defined and used inside the reader only.
    struct Table;

private:
    std::unique_ptr<Table> table;
};

/// MMCIFStructure(file).read(resetResNum, sort, chain, dropped).
ProteinMolecule readMMCIF(const File& file, bool resetResNum, bool sort, char chain = '\0',
                          PDBDropped* dropped = nullptr);

/// MMCIFStructure(file).readModel(model, resetResNum, sort, chain, dropped).
ProteinMolecule readMMCIFModel(const File& file, long model, bool resetResNum, bool sort,
                               char chain = '\0', PDBDropped* dropped = nullptr);

/// MMCIFStructure(file).models().
std::vector<long> listMMCIFModels(const File& file);

}  // namespace vexa

#endif  // VEXA_MOLECULAR_PDB_MMCIFREAD_H
