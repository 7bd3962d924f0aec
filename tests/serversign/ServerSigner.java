// A server that builds PAdES signatures itself, as integrators do with PDFBox and BouncyCastle,
// and takes from the user's computer only the certificate with its chain and one signature over
// the CMS signed attributes. Each request is one host process: a native-messaging frame in, one
// frame out.
//
//   java ServerSigner <input.pdf> <output.pdf> <thumbprint> <host command...>
//
// Prints nothing on success; on failure the reason on standard error and exit status 1.

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.security.MessageDigest;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Base64;
import java.util.Calendar;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.interactive.digitalsignature.ExternalSigningSupport;
import org.apache.pdfbox.pdmodel.interactive.digitalsignature.PDSignature;
import org.apache.pdfbox.pdmodel.interactive.digitalsignature.SignatureOptions;
import org.bouncycastle.asn1.ASN1Encoding;
import org.bouncycastle.asn1.DERSet;
import org.bouncycastle.asn1.cms.Attribute;
import org.bouncycastle.asn1.cms.AttributeTable;
import org.bouncycastle.asn1.ess.ESSCertIDv2;
import org.bouncycastle.asn1.ess.SigningCertificateV2;
import org.bouncycastle.asn1.pkcs.PKCSObjectIdentifiers;
import org.bouncycastle.asn1.x509.AlgorithmIdentifier;
import org.bouncycastle.asn1.x509.GeneralName;
import org.bouncycastle.asn1.x509.GeneralNames;
import org.bouncycastle.asn1.x509.IssuerSerial;
import org.bouncycastle.cert.X509CertificateHolder;
import org.bouncycastle.cms.CMSProcessableByteArray;
import org.bouncycastle.cms.CMSSignedData;
import org.bouncycastle.cms.CMSSignedDataGenerator;
import org.bouncycastle.cms.DefaultSignedAttributeTableGenerator;
import org.bouncycastle.cms.SignerInfoGeneratorBuilder;
import org.bouncycastle.operator.ContentSigner;
import org.bouncycastle.operator.DefaultSignatureAlgorithmIdentifierFinder;
import org.bouncycastle.operator.bc.BcDigestCalculatorProvider;
import org.bouncycastle.util.CollectionStore;

public final class ServerSigner {
  private final List<String> host;
  private final String thumbprint;

  private ServerSigner(List<String> host, String thumbprint) {
    this.host = host;
    this.thumbprint = thumbprint;
  }

  public static void main(String[] args) {
    if (args.length < 4) {
      System.err.println("uso: ServerSigner <entrada.pdf> <saída.pdf> <thumbprint> <comando do host...>");
      System.exit(2);
    }
    try {
      ServerSigner signer = new ServerSigner(Arrays.asList(args).subList(3, args.length), args[2]);
      signer.sign(new File(args[0]), new File(args[1]));
    } catch (Exception e) {
      System.err.println("ServerSigner: " + e);
      System.exit(1);
    }
  }

  private void sign(File input, File output) throws Exception {
    // The certificate and its chain, from issuer to root.
    String certificateAnswer = ask("{\"id\":\"c\",\"action\":\"getCertificate\",\"thumbprint\":\"" + thumbprint + "\"}");
    byte[] certificateDer = Base64.getDecoder().decode(member(certificateAnswer, "certificate_base64"));
    X509CertificateHolder certificate = new X509CertificateHolder(certificateDer);
    List<X509CertificateHolder> certificates = new ArrayList<>();
    certificates.add(certificate);
    for (String der : chain(certificateAnswer)) {
      certificates.add(new X509CertificateHolder(Base64.getDecoder().decode(der)));
    }

    try (PDDocument document = PDDocument.load(input); FileOutputStream out = new FileOutputStream(output)) {
      PDSignature signature = new PDSignature();
      signature.setFilter(PDSignature.FILTER_ADOBE_PPKLITE);
      signature.setSubFilter(PDSignature.SUBFILTER_ETSI_CADES_DETACHED);
      signature.setSignDate(Calendar.getInstance());
      SignatureOptions options = new SignatureOptions();
      options.setPreferredSignatureSize(16384);
      document.addSignature(signature, options);
      ExternalSigningSupport external = document.saveIncrementalForExternalSigning(out);
      external.setSignature(cms(external.getContent(), certificate, certificates));
      options.close();
    }
  }

  // A detached CMS over the signed ranges. BouncyCastle builds the signed attributes (content
  // type, message digest, signing time, algorithm protection, and the signing certificate that
  // PAdES asks for) and hands their DER to the ContentSigner, which has the host sign them.
  private byte[] cms(InputStream content, X509CertificateHolder certificate, List<X509CertificateHolder> certificates)
      throws Exception {
    ESSCertIDv2 certificateId = new ESSCertIDv2(
        MessageDigest.getInstance("SHA-256").digest(certificate.getEncoded()),
        new IssuerSerial(new GeneralNames(new GeneralName(certificate.getIssuer())), certificate.getSerialNumber()));
    AttributeTable pades = new AttributeTable(new Attribute(PKCSObjectIdentifiers.id_aa_signingCertificateV2,
        new DERSet(new SigningCertificateV2(new ESSCertIDv2[] {certificateId}))));

    CMSSignedDataGenerator generator = new CMSSignedDataGenerator();
    generator.addSignerInfoGenerator(new SignerInfoGeneratorBuilder(new BcDigestCalculatorProvider())
        .setSignedAttributeGenerator(new DefaultSignedAttributeTableGenerator(pades))
        .build(new HostContentSigner(), certificate));
    generator.addCertificates(new CollectionStore<>(certificates));
    CMSSignedData signed = generator.generate(new CMSProcessableByteArray(content.readAllBytes()), false);
    return signed.getEncoded(ASN1Encoding.DER);
  }

  // Collects the DER of the signed attributes that BouncyCastle writes, and returns the host's
  // signature over them.
  private final class HostContentSigner implements ContentSigner {
    private final ByteArrayOutputStream attributes = new ByteArrayOutputStream();

    @Override
    public AlgorithmIdentifier getAlgorithmIdentifier() {
      return new DefaultSignatureAlgorithmIdentifierFinder().find("SHA256withRSA");
    }

    @Override
    public OutputStream getOutputStream() {
      return attributes;
    }

    @Override
    public byte[] getSignature() {
      try {
        String answer = ask("{\"id\":\"s\",\"action\":\"signCmsAttributes\",\"thumbprint\":\"" + thumbprint
            + "\",\"hash_algorithm\":\"SHA-256\",\"signed_attributes_base64\":\""
            + Base64.getEncoder().encodeToString(attributes.toByteArray()) + "\"}");
        if (!"RSASSA-PKCS1-v1_5".equals(member(answer, "signature_algorithm"))
            || !"SHA-256".equals(member(answer, "hash_algorithm"))) {
          throw new IOException("resposta inesperada: " + answer);
        }
        return Base64.getDecoder().decode(member(answer, "signature_base64"));
      } catch (IOException | InterruptedException e) {
        throw new IllegalStateException("signCmsAttributes: " + e.getMessage(), e);
      }
    }
  }

  // Starts the host, writes one request frame, and returns the body of its one answer frame
  // when the answer says ok.
  private String ask(String request) throws IOException, InterruptedException {
    Process process = new ProcessBuilder(host).redirectError(ProcessBuilder.Redirect.INHERIT).start();
    byte[] body = request.getBytes(StandardCharsets.UTF_8);
    try (OutputStream in = process.getOutputStream()) {
      in.write(ByteBuffer.allocate(4).order(ByteOrder.LITTLE_ENDIAN).putInt(body.length).array());
      in.write(body);
    }
    byte[] output = process.getInputStream().readAllBytes();
    int status = process.waitFor();
    if (status != 0) throw new IOException("o host terminou com " + status);
    if (output.length < 4) throw new IOException("resposta sem quadro (" + output.length + " bytes)");
    int length = ByteBuffer.wrap(output, 0, 4).order(ByteOrder.LITTLE_ENDIAN).getInt();
    if (length != output.length - 4) throw new IOException("quadro de " + length + " bytes em " + output.length);
    String answer = new String(output, 4, length, StandardCharsets.UTF_8);
    if (!answer.contains("\"ok\":true")) throw new IOException("o host recusou: " + answer);
    return answer;
  }

  // A string member of the answer; the values read here (Base64, names) hold no escapes.
  private static String member(String answer, String name) throws IOException {
    Matcher match = Pattern.compile("\"" + name + "\":\"([^\"\\\\]*)\"").matcher(answer);
    if (!match.find()) throw new IOException("resposta sem " + name + ": " + answer);
    return match.group(1);
  }

  private static List<String> chain(String answer) throws IOException {
    Matcher array = Pattern.compile("\"chain_base64\":\\[([^\\]]*)\\]").matcher(answer);
    if (!array.find()) throw new IOException("resposta sem chain_base64: " + answer);
    List<String> chain = new ArrayList<>();
    Matcher item = Pattern.compile("\"([A-Za-z0-9+/=]*)\"").matcher(array.group(1));
    while (item.find()) chain.add(item.group(1));
    return chain;
  }
}
