// The CDK side of bench/peers.py: the closest equivalent of Nexula.cleanup
// done with CDK's public API, timed inside one JVM.
//
// Usage: java -cp CDK_JARS:. CdkCleanup FILE WARMUP_SECONDS SECONDS ROUNDS BATCHES SHOW
//   FILE            one SMILES a line (its first word; '#' lines skipped)
//   WARMUP_SECONDS  rounds over all inputs run untimed for at least this long
//   SECONDS         with ROUNDS 0, the timed rounds are chosen from the
//                   warm-up's rate to take about this long
//   ROUNDS          the timed rounds (0: chosen as above)
//   BATCHES         how many times the timed rounds are run
//   SHOW            the first SHOW results are printed as "show<TAB>in<TAB>out"
// Prints one line "result rounds=R inputs=N failed=F seconds=S1,S2,... checksum=C"
// (the seconds of each batch).
// An input whose parse, clean-up or writing throws or gives nothing counts as
// failed; nothing an input does ends the run.

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;

import org.openscience.cdk.graph.ConnectivityChecker;
import org.openscience.cdk.interfaces.IAtom;
import org.openscience.cdk.interfaces.IAtomContainer;
import org.openscience.cdk.interfaces.IAtomContainerSet;
import org.openscience.cdk.silent.SilentChemObjectBuilder;
import org.openscience.cdk.smiles.SmiFlavor;
import org.openscience.cdk.smiles.SmilesGenerator;
import org.openscience.cdk.smiles.SmilesParser;

public final class CdkCleanup {
    private final SmilesParser parser = new SmilesParser(SilentChemObjectBuilder.getInstance());
    // Unique; without aromatic symbols the parser's Kekulé bonds are written.
    // Unique SMILES with stereo or isotopes need CDK's InChI module, which
    // Debian does not package, so this writes neither.
    private final SmilesGenerator writer = new SmilesGenerator(SmiFlavor.Unique);

    private static int heavyAtoms(IAtomContainer mol) {
        int n = 0;
        for (IAtom a : mol.atoms()) {
            Integer z = a.getAtomicNumber();
            if (z == null || z != 1) n++;
        }
        return n;
    }

    // The fragment with the most heavy atoms (the first of equals).
    private static IAtomContainer largest(IAtomContainer mol) {
        if (ConnectivityChecker.isConnected(mol)) return mol;
        IAtomContainerSet fragments = ConnectivityChecker.partitionIntoMolecules(mol);
        IAtomContainer best = null;
        int bestSize = -1;
        for (IAtomContainer fragment : fragments.atomContainers()) {
            int size = heavyAtoms(fragment);
            if (size > bestSize) {
                best = fragment;
                bestSize = size;
            }
        }
        return best;
    }

    private static boolean hasNeighbourCharged(IAtomContainer mol, IAtom atom, int sign) {
        for (IAtom nb : mol.getConnectedAtomsList(atom)) {
            Integer q = nb.getFormalCharge();
            if (q != null && Integer.signum(q) == sign) return true;
        }
        return false;
    }

    // CDK has no neutraliser of its own: a negative atom takes hydrogens and a
    // positive atom gives up the ones it has, unless a neighbour bears the
    // opposite charge (so charge-separated groups such as nitro stay). Borate
    // and aluminate anions, which no hydrogen neutralises, stay as they are.
    private static void neutralise(IAtomContainer mol) {
        for (IAtom a : mol.atoms()) {
            Integer q = a.getFormalCharge();
            if (q == null || q == 0) continue;
            Integer hObj = a.getImplicitHydrogenCount();
            int h = hObj == null ? 0 : hObj;
            if (q < 0) {
                Integer z = a.getAtomicNumber();
                if (z != null && (z == 5 || z == 13)) continue;
                if (hasNeighbourCharged(mol, a, 1)) continue;
                a.setImplicitHydrogenCount(h - q);
                a.setFormalCharge(0);
            } else if (h > 0) {
                if (hasNeighbourCharged(mol, a, -1)) continue;
                int take = Math.min(h, q);
                a.setImplicitHydrogenCount(h - take);
                a.setFormalCharge(q - take);
            }
        }
    }

    String clean(String smiles) {
        try {
            IAtomContainer mol = parser.parseSmiles(smiles);
            if (mol == null || mol.getAtomCount() == 0) return null;
            mol = largest(mol);
            neutralise(mol);
            String out = writer.create(mol);
            return out == null || out.isEmpty() ? null : out;
        } catch (Exception | StackOverflowError e) {
            return null;
        }
    }

    public static void main(String[] args) throws IOException {
        if (args.length != 6) {
            System.err.println("usage: CdkCleanup FILE WARMUP_SECONDS SECONDS ROUNDS BATCHES SHOW");
            System.exit(2);
        }
        List<String> inputs = new ArrayList<>();
        for (String line : Files.readAllLines(Paths.get(args[0]), StandardCharsets.UTF_8)) {
            String t = line.trim();
            if (t.isEmpty() || t.startsWith("#")) continue;
            inputs.add(t.split("\\s+", 2)[0]);
        }
        double warmup = Double.parseDouble(args[1]);
        double seconds = Double.parseDouble(args[2]);
        long rounds = Long.parseLong(args[3]);
        int batches = Math.max(1, Integer.parseInt(args[4]));
        int show = Integer.parseInt(args[5]);
        if (inputs.isEmpty()) {
            System.err.println("CdkCleanup: no inputs in " + args[0]);
            System.exit(2);
        }

        CdkCleanup c = new CdkCleanup();
        for (int i = 0; i < Math.min(show, inputs.size()); i++) {
            String out = c.clean(inputs.get(i));
            System.out.println("show\t" + inputs.get(i) + "\t" + (out == null ? "(failed)" : out));
        }

        long checksum = 0;
        long warmRounds = 0;
        long start = System.nanoTime();
        do {
            for (String s : inputs) {
                String out = c.clean(s);
                checksum += out == null ? 0 : out.length();
            }
            warmRounds++;
        } while ((System.nanoTime() - start) * 1e-9 < warmup);
        double warmElapsed = (System.nanoTime() - start) * 1e-9;
        if (rounds <= 0) rounds = Math.max(1, (long) Math.ceil(seconds * warmRounds / warmElapsed));

        long failed = 0;
        StringBuilder batchTimes = new StringBuilder();
        for (int b = 0; b < batches; b++) {
            failed = 0;
            start = System.nanoTime();
            for (long r = 0; r < rounds; r++) {
                for (String s : inputs) {
                    String out = c.clean(s);
                    if (out == null) failed++;
                    else checksum += out.length();
                }
            }
            double elapsed = (System.nanoTime() - start) * 1e-9;
            if (b > 0) batchTimes.append(',');
            batchTimes.append(elapsed);
        }
        System.out.println("result rounds=" + rounds + " inputs=" + inputs.size() + " failed=" + (failed / rounds)
                + " seconds=" + batchTimes + " checksum=" + checksum);
    }
}
