/** Who is signed in, and for which company. */
export interface InstitutionMembership {
  institution_id: string;
  institution_name: string;
  role: string | null;
  is_primary: boolean;
}

export interface SessionProfile {
  authId: string;
  userId: string;
  email: string;
  displayName: string;
  institutionId: string;
  institutionName: string;
  role: string;
  institutions: InstitutionMembership[];
}
